#include "module/ServerEdition.h"

#include "module/LibraryImage.h"

bool CServerEdition::IsServer() {
  if (record.majorVersion == 0 && !platform::GetVersionEx(&record)) {
    record = {};
    return false;
  }
  return record.productType == platform::kProductDomainController ||
         record.productType == platform::kProductServer;
}

bool IsServerEdition() {
  LibraryImage* image = LibraryImage::Current();
  return image && image->Edition().IsServer();
}

// The large policy set of the benchmarks, in the gateway's "key=value" layout with CR LF line
// ends: a supported list of 10,000 products with eight keywords each (in mixed case), and a
// main policy naming all of them as legal.
#pragma once

#include <string>

namespace bench {

inline constexpr int kLargeProducts = 10000;
inline constexpr int kLargeKeywords = 8;

inline std::string LargeCrc(int product) { return std::to_string(100000 + product); }

inline std::string LargeProductName(int product) {
  return "Vendor " + std::to_string(product % 97) + " Antivirus " + std::to_string(product);
}

inline std::string LargeAvList() {
  std::string list = "[config]\r\ncount=" + std::to_string(kLargeProducts) + "\r\n";
  for (int p = 0; p < kLargeProducts; ++p) {
    list += "[av" + std::to_string(p) + "]\r\ncrc=" + LargeCrc(p) +
            "\r\nname=" + LargeProductName(p) +
            "\r\nkeywordcount=" + std::to_string(kLargeKeywords) + "\r\n";
    for (int k = 0; k < kLargeKeywords; ++k)
      list += "keyword" + std::to_string(k) + "=Vendor" + std::to_string(p % 97) + " Shield " +
              std::to_string(p) + "-" + std::to_string(k) + "\r\n";
  }
  return list;
}

inline std::string LargeMainPolicy() {
  std::string main =
      "[group0]\r\ncvl_security_detect_enable=1\r\ncvl_qen_enable=1\r\ncvl_qen_scan_av_info=1\r\n"
      "cvl_qen_legal_av_count=" +
      std::to_string(kLargeProducts) + "\r\n";
  for (int p = 0; p < kLargeProducts; ++p)
    main += "cvl_qen_legal_av" + std::to_string(p) + "=" + LargeCrc(p) + "\r\n";
  return main;
}

}  // namespace bench

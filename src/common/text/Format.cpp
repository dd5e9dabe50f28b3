#include "common/text/Format.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <type_traits>

namespace corvalelib {

namespace {

template <class Char>
class Writer {
 public:
  Writer(Char* out, size_t capacity) : out_(out), capacity_(capacity) {}

  void Put(Char c) {
    if (length_ + 1 < capacity_) {
      out_[length_++] = c;
    } else {
      truncated_ = true;
    }
  }
  template <class Source>
  void Put(const Source* text, size_t n) {
    const size_t room = capacity_ > 0 ? capacity_ - 1 - length_ : 0;
    if (n > room) {
      n = room;
      truncated_ = true;
    }
    if constexpr (std::is_same_v<Source, Char>) {
      // Moved: an argument may be text of the caller's own output buffer.
      std::char_traits<Char>::move(out_ + length_, text, n);
    } else {
      for (size_t i = 0; i < n; ++i) out_[length_ + i] = static_cast<Char>(text[i]);
    }
    length_ += n;
  }
  // The text up to its terminator or `stop`, found first and then copied as one block: where
  // it stopped, or null once the output is full.
  const Char* PutUntil(const Char* text, Char stop) {
    const Char* end = text;
    while (*end && *end != stop) ++end;
    Put(text, static_cast<size_t>(end - text));
    return truncated_ ? nullptr : end;
  }
  // Once full, nothing more is written: long padding stops here.
  bool Full() const { return truncated_; }
  FormatResult Finish() {
    if (capacity_ > 0) out_[length_] = 0;
    return FormatResult{length_, truncated_};
  }

 private:
  Char* out_;
  size_t capacity_;
  size_t length_ = 0;
  bool truncated_ = false;
};

struct Field {
  bool left = false;
  bool zero = false;
  size_t width = 0;
};

template <class Char, class Source>
void PutPadded(Writer<Char>& w, const Field& field, const Source* text, size_t n) {
  const size_t pad = field.width > n ? field.width - n : 0;
  if (!field.left)
    for (size_t i = 0; i < pad && !w.Full(); ++i) w.Put(static_cast<Char>(field.zero ? '0' : ' '));
  w.Put(text, n);
  if (field.left)
    for (size_t i = 0; i < pad && !w.Full(); ++i) w.Put(static_cast<Char>(' '));
}

// Digits of an integer, with zero padding placed after the sign as printf places it. The base
// is a constant, so that a digit costs a multiplication, not a division.
template <unsigned kBase, class Char>
void PutNumber(Writer<Char>& w, Field field, bool negative, uint32_t magnitude, bool upper,
               size_t minDigits = 1) {
  // Filled from the back, so that they need not be turned round.
  Char digits[16];
  size_t first = std::size(digits);
  const char* alphabet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  do {
    digits[--first] = static_cast<Char>(alphabet[magnitude % kBase]);
    magnitude /= kBase;
  } while (magnitude != 0);
  const size_t n = std::size(digits) - first;
  const size_t length = std::max(n, minDigits) + (negative ? 1 : 0);
  const size_t pad = field.width > length ? field.width - length : 0;
  const bool zeros = field.zero && !field.left;
  if (!zeros && !field.left)
    for (size_t i = 0; i < pad && !w.Full(); ++i) w.Put(static_cast<Char>(' '));
  if (negative) w.Put(static_cast<Char>('-'));
  if (zeros)
    for (size_t i = 0; i < pad && !w.Full(); ++i) w.Put(static_cast<Char>('0'));
  for (size_t i = n; i < minDigits && !w.Full(); ++i) w.Put(static_cast<Char>('0'));
  w.Put(digits + first, n);
  if (field.left)
    for (size_t i = 0; i < pad && !w.Full(); ++i) w.Put(static_cast<Char>(' '));
}

template <class Char>
size_t Length(const Char* s, size_t declared) {
  return declared != std::string_view::npos ? declared : std::char_traits<Char>::length(s);
}

// A %s argument: "(null)" for none; a plain one, neither padded nor counted, copied as it is
// measured. False once the output is full.
template <class Char>
bool PutString(Writer<Char>& w, const Field& field, const Char* text, size_t declared) {
  static constexpr char kNull[] = "(null)";
  if (!text) {
    PutPadded(w, field, kNull, sizeof(kNull) - 1);
  } else if (field.width != 0 || declared != std::string_view::npos) {
    PutPadded(w, field, text, Length(text, declared));
  } else if (!w.PutUntil(text, 0)) {
    return false;
  }
  return true;
}

template <class Char>
FormatResult FormatImpl(Char* out, size_t capacity, const Char* format, FormatArgs args) {
  Writer<Char> w(out, capacity);
  if (!format) return w.Finish();
  size_t next = 0;
  static constexpr char kBad[] = "(bad)";
  for (const Char* p = format; *p; ++p) {
    if (*p != '%') {
      const Char* end = w.PutUntil(p, static_cast<Char>('%'));
      if (!end) break;  // full: the rest is cut anyway
      p = end - 1;      // the loop steps onto the '%' or the terminator
      continue;
    }
    const Char* start = p++;
    if (*p == '%') {
      w.Put(static_cast<Char>('%'));
      continue;
    }
    Field field;
    for (;; ++p) {
      if (*p == '-') {
        field.left = true;
      } else if (*p == '0') {
        field.zero = true;
      } else {
        break;
      }
    }
    // A width beyond any buffer saturates instead of wrapping around.
    constexpr size_t kMaxWidth = 1u << 20;
    while (*p >= '0' && *p <= '9') {
      field.width = field.width < kMaxWidth ? field.width * 10 + (*p - '0') : kMaxWidth;
      ++p;
    }
    while (*p == 'l' || *p == 'h') ++p;
    const char conversion = static_cast<char>(*p);
    const bool known = conversion == 'd' || conversion == 'i' || conversion == 'u' ||
                       conversion == 'x' || conversion == 'X' || conversion == 'p' ||
                       conversion == 's';
    if (!known) {
      // Not a conversion: print it as it stands and go on behind it.
      w.Put(start, static_cast<size_t>(p - start));
      if (!*p) break;
      w.Put(*p);
      continue;
    }
    const FormatArg* arg = next < args.size() ? &args[next] : nullptr;
    ++next;
    if (!arg || !format_detail::Accepts<Char>(conversion, arg->kind)) {
      w.Put(kBad, sizeof(kBad) - 1);
      continue;
    }
    switch (conversion) {
      case 'd':
      case 'i': {
        const int32_t v = arg->i;  // the same bits whichever integer kind it came as
        const uint32_t magnitude =
            v < 0 ? static_cast<uint32_t>(0) - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
        PutNumber<10>(w, field, v < 0, magnitude, false);
        break;
      }
      case 'u':
        PutNumber<10>(w, field, false, arg->u, false);
        break;
      case 'x':
      case 'X':
        PutNumber<16>(w, field, false, arg->u, conversion == 'X');
        break;
      case 'p': {
        const uint32_t v = arg->kind == ArgKind::kPointer ? static_cast<uint32_t>(arg->p) : arg->u;
        PutNumber<16>(w, field, false, v, true, 8);
        break;
      }
      case 's':
        if constexpr (std::is_same_v<Char, char16_t>) {
          if (!PutString(w, field, arg->ws, arg->length)) return w.Finish();
        } else {
          if (!PutString(w, field, arg->ns, arg->length)) return w.Finish();
        }
        break;
    }
  }
  return w.Finish();
}

}  // namespace

FormatResult FormatV(char16_t* out, size_t capacity, const char16_t* format, FormatArgs args) {
  return FormatImpl(out, capacity, format, args);
}

FormatResult FormatV(char* out, size_t capacity, const char* format, FormatArgs args) {
  return FormatImpl(out, capacity, format, args);
}

}  // namespace corvalelib

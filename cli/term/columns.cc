#include "term/columns.h"

#include <locale.h>

#include <clocale>
#include <cwchar>

namespace {

// The system's character widths, read through its UTF-8 locale whatever
// the user's own: the text shown is UTF-8 even under LANG=C. None when that
// locale is missing.
locale_t utf8Locale() {
  static const locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return l;
}

}  // namespace

int columns(char32_t c) {
  if (c < 0x7F) return 1;  // ASCII, the common case, without a locale switch
  const locale_t l = utf8Locale();
  if (l == static_cast<locale_t>(nullptr)) return 1;
  const locale_t before = ::uselocale(l);
  const int w = ::wcwidth(static_cast<wchar_t>(c));
  ::uselocale(before);
  return w < 0 ? 1 : w;
}

/* The public header as a C99 host includes it: built with -std=c99 -pedantic as part of the
 * tests, so that C++-only constructs cannot creep into it. */
#include "NativeAPI.h"

/* The wide type is a UTF-16 code unit on every platform (wchar_t on Windows). */
typedef char native_wide_char_is_16_bits[sizeof(NativeWideChar) == 2 ? 1 : -1];

static void on_log(int32_t level, const char* tag, const char* text) {
  (void)level;
  (void)tag;
  (void)text;
}

void c_header_check_install(void) {
  const NativeWideChar title[] = {'T', 0};
  log_func(on_log);
  SetToastAppTitle(title);
}

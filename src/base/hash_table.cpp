/*
 * Upper-cases a writable, null-terminated string by the C locale.
 */
#include "base/hash_table.h"

#include <cctype>

char* strupr(char* s) {
    // Bytes pass as unsigned: toupper is undefined for most negatives.
    for (char* p = s; *p; p++)
        *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    return s;
}

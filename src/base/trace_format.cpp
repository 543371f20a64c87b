/*
 * Walks the format once, copying plain text and rebuilding each conversion as a small
 * specification with clamped width and precision, which snprintf then formats straight into the
 * caller's buffer. Output tracks how much has been written and cuts whatever exceeds
 * TRACE_FORMAT_MAX. Arguments have to be taken in format order with the type the length prefix
 * names, since one wrong read would shift the later ones.
 */
#include "base/trace_format.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

enum class Size { plain, h, hh, l, ll, z, j, t, L };

struct Output {
    char* buffer;
    size_t length = 0;

    // Leaves out the byte for the closing NUL, so length never passes TRACE_FORMAT_MAX.
    size_t room() const { return TRACE_FORMAT_MAX - length; }
    void put(const char* text, size_t n) {
        n = std::min(n, room());
        std::memcpy(buffer + length, text, n);
        length += n;
    }
    // Formats one conversion with the C library straight into the remaining space.
    template <typename T> void put_converted(const std::string& spec, T value) {
        // The extra 1 is the NUL's byte. snprintf returns the length before truncation, so with
        // room for 10 characters a result of 25 adds only 10.
        int n = std::snprintf(buffer + length, room() + 1, spec.c_str(), value);
        if (n > 0) length += std::min(static_cast<size_t>(n), room());
    }
};

// Widths and precisions beyond the output bound cannot show anyway; clamping them keeps the
// C library from building huge fields.
int clamp_field(long v) {
    return static_cast<int>(std::clamp(v, -1024L, 1024L));
}

long read_number(const char*& p) {
    long v = 0;
    while (*p >= '0' && *p <= '9') {
        // Capped at each digit so that a long run can't overflow: 999999999 stops at 100000, which
        // clamp_field then lowers to 1024.
        v = std::min(v * 10 + (*p - '0'), 100000L);
        ++p;
    }
    return v;
}

// Takes args by reference, so that reading here also advances the caller's list. Each value is
// widened to long long or its unsigned form and printed with ll, whatever prefix the format had.
void put_integer(Output& out, const std::string& spec, char conv, Size size, va_list& args) {
    std::string s = spec;
    bool is_signed = conv == 'd' || conv == 'i';
    if (is_signed) {
        long long v;
        switch (size) {
        case Size::l:
            v = va_arg(args, long);
            break;
        case Size::ll:
            v = va_arg(args, long long);
            break;
        case Size::z:
            v = va_arg(args, ptrdiff_t);
            break;
        case Size::j:
            v = va_arg(args, intmax_t);
            break;
        case Size::t:
            v = va_arg(args, ptrdiff_t);
            break;
        case Size::h:
            // A short is promoted to int when passed through "...", so it is read as int and cut
            // back: 65535 under %hd prints -1.
            v = static_cast<short>(va_arg(args, int));
            break;
        case Size::hh:
            v = static_cast<signed char>(va_arg(args, int));
            break;
        default:
            v = va_arg(args, int);
            break;
        }
        out.put_converted(s + "ll" + conv, v);
    } else {
        unsigned long long v;
        switch (size) {
        case Size::l:
            v = va_arg(args, unsigned long);
            break;
        case Size::ll:
            v = va_arg(args, unsigned long long);
            break;
        case Size::z:
            v = va_arg(args, size_t);
            break;
        case Size::j:
            v = va_arg(args, uintmax_t);
            break;
        case Size::t:
            v = va_arg(args, size_t);
            break;
        case Size::h:
            v = static_cast<unsigned short>(va_arg(args, unsigned));
            break;
        case Size::hh:
            // Under %hhx an argument of 0x1ff is cut to 0xff and prints ff.
            v = static_cast<unsigned char>(va_arg(args, unsigned));
            break;
        default:
            v = va_arg(args, unsigned);
            break;
        }
        out.put_converted(s + "ll" + conv, v);
    }
}

} // namespace

int trace_vformat(char* buffer, const char* format, va_list args_in) {
    // Reading from a copy leaves the caller's list where it was. It also gives put_integer a real
    // va_list to refer to, since a parameter of that type decays to a pointer where va_list is an
    // array.
    va_list args;
    va_copy(args, args_in);
    Output out{buffer};
    const char* p = format;
    // Stops once the buffer is full; the arguments still left are not read.
    while (*p && out.room() > 0) {
        if (*p != '%') {
            const char* next = std::strchr(p, '%');
            size_t n = next ? static_cast<size_t>(next - p) : std::strlen(p);
            out.put(p, n);
            p += n;
            continue;
        }
        const char* start = p++;
        std::string spec = "%";
        while (*p && std::strchr("-+ #0", *p))
            spec += *p++;
        if (*p == '*') {
            ++p;
            // A negative width needs no special case: -5 gives "%-5", which printf reads as left
            // alignment in a width of 5.
            spec += std::to_string(clamp_field(va_arg(args, int)));
        } else if (*p >= '0' && *p <= '9') {
            spec += std::to_string(clamp_field(read_number(p)));
        }
        if (*p == '.') {
            ++p;
            long precision = 0;
            if (*p == '*') {
                ++p;
                precision = va_arg(args, int);
            } else {
                precision = read_number(p);
            }
            // A negative precision counts as none, as in printf.
            if (precision >= 0) spec += "." + std::to_string(clamp_field(precision));
        }
        Size size = Size::plain;
        if (*p == 'h')
            size = *++p == 'h' ? (++p, Size::hh) : Size::h;
        else if (*p == 'l')
            size = *++p == 'l' ? (++p, Size::ll) : Size::l;
        else if (*p == 'z')
            ++p, size = Size::z;
        else if (*p == 'j')
            ++p, size = Size::j;
        else if (*p == 't')
            ++p, size = Size::t;
        else if (*p == 'L')
            ++p, size = Size::L;
        char conv = *p;
        // A format that ends inside a conversion leaves p on the NUL, so the default case copies
        // the unfinished text and the loop ends.
        if (conv) ++p;
        switch (conv) {
        case '%':
            out.put("%", 1);
            break;
        case 'd':
        case 'i':
        case 'u':
        case 'x':
        case 'X':
            put_integer(out, spec, conv, size, args);
            break;
        case 'c':
            out.put_converted(spec + 'c', va_arg(args, int));
            break;
        case 's':
            out.put_converted(spec + 's', va_arg(args, const char*));
            break;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            // double and long double can take different space in the list, so the L prefix decides
            // which one to skip.
            if (size == Size::L)
                (void)va_arg(args, long double);
            else
                (void)va_arg(args, double);
            out.put(start, static_cast<size_t>(p - start));
            break;
        case 'p':
        case 'n':
            (void)va_arg(args, void*);
            out.put(start, static_cast<size_t>(p - start));
            break;
        default:
            // An unknown conversion takes no argument, because its type can't be told.
            out.put(start, static_cast<size_t>(p - start));
            break;
        }
    }
    va_end(args);
    // length is at most TRACE_FORMAT_MAX, the index of the buffer's last byte.
    buffer[out.length] = '\0';
    return static_cast<int>(out.length);
}

// A setup library that only records what the installer hands to ConfigDSN, so
// a test can see the attribute lists byte for byte as a driver receives them.
#include <odbcinst.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" __attribute__((visibility("default"))) BOOL INSTAPI ConfigDSN(HWND, WORD request,
                                                                         LPCSTR driver,
                                                                         LPCSTR attributes) {
    const char* file = std::getenv("QDB_RECORDING_FILE");
    if (!file || !attributes)
        return 0;
    UWORD mode = 0;
    SQLGetConfigMode(&mode);
    std::FILE* out = std::fopen(file, "ab");
    if (!out)
        return 0;
    std::fprintf(out, "request=%u mode=%u driver=%s\n", request, mode, driver ? driver : "");
    // The list runs to its closing NUL: the first empty entry.
    const char* end = attributes;
    while (*end)
        end += std::strlen(end) + 1;
    std::fwrite(attributes, 1, static_cast<std::size_t>(end - attributes) + 1, out);
    std::fputs("\n", out);
    std::fclose(out);
    return 1;
}

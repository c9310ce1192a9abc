// The format check of a function that formats as printf does. MinGW's C
// library on Windows formats with a printf of its own that knows the C99 sizes
// (%zu); GCC checks calls against that one as gnu_printf, while its printf
// there is Microsoft's.
#pragma once

#ifdef _WIN32
#define PRINTF_LIKE(format_at, first_argument_at) gnu::format(gnu_printf, format_at, first_argument_at)
#else
#define PRINTF_LIKE(format_at, first_argument_at) gnu::format(printf, format_at, first_argument_at)
#endif

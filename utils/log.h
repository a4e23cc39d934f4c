// LOGIT_A with its arguments in a va_list, for a build of the utilities
// whose LOGIT_A passes its arguments on (the test build of the DLL).
#ifndef VEXLOR_UTILS_LOG_H
#define VEXLOR_UTILS_LOG_H

#include <cstdarg>

namespace vexlor {

void log_va(unsigned int mask, const char* format, std::va_list args) noexcept;

}  // namespace vexlor

#endif  // VEXLOR_UTILS_LOG_H

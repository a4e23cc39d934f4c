// Decimal numbers read as the "C" locale writes them, whatever locale the
// collector set: event and metric files always write a decimal point.
#ifndef ORZU_COMMON_C_NUMBER_H
#define ORZU_COMMON_C_NUMBER_H

namespace orzu {

// std::strtod in the "C" locale: the correctly rounded value of the number
// that begins `text`, with `end` set past it (to `text` when none begins it).
double strtod_c(const char* text, char** end);

// The whole span [first, last) read as strtod_c reads it; false when it is
// not all one number or its value is outside a double's range (overflow, or
// underflow to zero), as std::from_chars reports them.
bool parse_double(const char* first, const char* last, double& value);

}  // namespace orzu

#endif

// Translation of a textual event specification (EV:umask=0x41:cmask=2)
// into a DRV_EVENT record.
#ifndef ORZU_DRV_EVENT_H
#define ORZU_DRV_EVENT_H

#include <cstddef>

#include "orzu_plugin.h"

// Splits specification (changed in place: cut after the name and after each
// modifier, modifiers lower-cased) into record->event_name and the fields of
// its modifiers, and stores the rebuilt specification in record->spec_string.
// Returns STATUS_OK, STATUS_NO_EVENT_NAME (null specification, or no name in
// it), STATUS_INVALID_ARGUMENT (null record) or STATUS_NO_MEMORY. Warnings
// about modifiers go to the standard error stream.
//
// On STATUS_NO_MEMORY spec_string is not written and request and response
// hold what they held on entry (strings allocated by this call are
// released); other fields may already carry modifiers' values. A request=
// or response= that replaces a string allocated earlier in the same call
// releases it; strings the record held on entry are never released, since
// the storage may be uninitialised.
int drv_event_parse(DRV_EVENT* record, char* specification);

// Offered every modifier token first; see drv_event_parse for the protocol.
// request= and response= store a new malloc'ed string without releasing the
// one they replace (drv_event_parse does that); if the copy cannot be made,
// the field and the rebuilt string stay as they were and the token is dropped.
void drv_event_filter_modifier(DRV_EVENT* record, const char* specification, const char* token, int* unhandled,
                               int* drop, char* rebuilt, size_t rebuilt_size);

// Offered the tokens that the filter handler left unhandled.
void drv_event_core_modifier(DRV_EVENT* record, const char* specification, const char* token, int* unhandled,
                             int* drop);

// Releases the strings that a parse allocated in record (spec_string,
// request, response) and sets them to null.
void drv_event_release_strings(DRV_EVENT* record);

#endif  // ORZU_DRV_EVENT_H

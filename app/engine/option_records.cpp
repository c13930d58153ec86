/*
 * Frees and replaces an owned string, leaving it alone when both are the same pointer.
 */
#include "option_records.h"

void ReplaceOwnedString(BSTR& field, BSTR value) {
  if (field == value) return;
  SysFreeString(field);
  field = value;
}

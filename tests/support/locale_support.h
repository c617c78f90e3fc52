// A locale whose decimal point is ',' for tests that check numeric text keeps
// '.' under a foreign locale.
#pragma once

namespace korva::test {

// Switches the process to a German locale (decimal comma), building it in a
// temporary directory when the machine has none.  False when that fails.
bool use_comma_locale();
// Back to the "C" locale.
void use_c_locale();

}  // namespace korva::test

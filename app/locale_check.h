// Whether the station's locale can show its texts: a station started
// without a locale (env -i, a service, some desktop starts) has a code page
// that spells no Chinese, and every built-in text would show as "???".
#pragma once

#include <string>

namespace velk {

// The warning the station shows at start when the active code page cannot
// spell its built-in texts, in plain ASCII so that such a locale shows it:
// which locale and code page it has and how to start the station. Empty
// when the texts can be shown.
std::string LocaleWarningText();

}  // namespace velk

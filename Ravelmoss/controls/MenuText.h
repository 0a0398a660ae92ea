#pragma once

#include <QString>

namespace ravelmoss {

// A name as a menu item, a menu's title, a push button, a check box or a
// tool button must be given it to show it as it stands. Those widgets read a
// single '&' as the mark of a keyboard mnemonic and hide it ("Stories & Reels"
// would show as "Stories _Reels"); a doubled one shows as one. Section headers,
// combo boxes and labels draw their text as it stands and take names as they
// are.
QString literalMenuText(const QString& text);

} // namespace ravelmoss

#pragma once

class QStyle;

namespace ravelmoss {

// The application's style: Fusion, with a menu's section headers as wide as
// their text. Fusion sizes a header like a separator and draws its text in
// whatever width the menu's items leave, so a long category over a column of
// short names lost its last letters.
QStyle* makeAppStyle();

} // namespace ravelmoss

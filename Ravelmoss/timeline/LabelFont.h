#pragma once

#include <QFont>
#include <QString>

namespace ravelmoss {

// The font a timeline label draws someone's text in (a title, a file's
// name): the interface's face first, then, for each letter it lacks, an
// installed family that has it. Naming the families keeps every script's
// letters in the label instead of leaving them to whatever Qt falls back to.
QFont labelFontFor(const QString& text, const QFont& base);

// The installed family that the drawing layer falls back to for the code
// point; empty when none has it. Looked up once per code point.
QString familyHolding(char32_t codePoint);

} // namespace ravelmoss

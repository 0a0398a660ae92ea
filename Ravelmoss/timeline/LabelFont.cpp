/*
 * Chooses the families for a label by walking its text one code point at a time. A letter that no
 * gathered family holds is looked up among the installed fonts, and the family found joins the
 * list, so families appear in the order the text first needs them. Lookups are remembered for the
 * whole process under a mutex.
 */
#include "Ravelmoss/timeline/LabelFont.h"

#include "platform/draw/Font.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QStringList>

#include <mutex>
#include <unordered_map>
#include <vector>

namespace ravelmoss {

namespace {

// Whether a letter needs a face at all: spaces and controls draw nothing.
bool drawsInk(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return c >= 0x20 && category != QChar::Separator_Space && category != QChar::Separator_Line
           && category != QChar::Separator_Paragraph && category != QChar::Other_Control
           && category != QChar::Other_Format;
}

} // namespace

QString familyHolding(char32_t codePoint)
{
    static std::mutex lock;
    static std::unordered_map<char32_t, QString> found;
    {
        std::lock_guard hold(lock);
        if (auto it = found.find(codePoint); it != found.end())
            return it->second;
    }
    // The search runs outside the lock, so two threads may both look for the same letter and store
    // their answers in turn. An empty answer is stored too, which spares a second search for a
    // letter no font has.
    const auto face = draw::Font::holding(codePoint, 12);
    const QString family = face ? QString::fromStdString(face->faceFamilyName()) : QString();
    std::lock_guard hold(lock);
    found[codePoint] = family;
    return family;
}

QFont labelFontFor(const QString& text, const QFont& base)
{
    // Each face is asked on its own: a font that merges answers for its
    // fallbacks too.
    auto alone = [&base](const QString& family) {
        QFont face = base;
        face.setFamily(family);
        face.setStyleStrategy(QFont::NoFontMerging);
        return QFontMetricsF(face);
    };
    QStringList families{QFontInfo(base).family()};
    std::vector<QFontMetricsF> faces{alone(families.front())};
    for (const char32_t c : text.toUcs4()) {
        if (!drawsInk(c))
            continue;
        bool held = false;
        for (const QFontMetricsF& face : faces)
            held = held || face.inFontUcs4(c);
        if (held)
            continue;
        // A letter with no family stays uncovered, and no family is listed twice.
        const QString family = familyHolding(c);
        if (family.isEmpty() || families.contains(family))
            continue;
        families.append(family);
        faces.push_back(alone(family));
    }
    QFont font = base;
    font.setFamilies(families);
    return font;
}

} // namespace ravelmoss

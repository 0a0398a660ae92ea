/*
 * Checks choosing a format for a new project, from the plain rules up to the real widgets. The
 * model tests call parsing, section building, preset naming and grid geometry directly, without a
 * window. The window tests drive the form, grid and sidebar with clicks and keys, and read the
 * outcome from a callback that carries a project, or nothing when the user backs out. The last
 * used format passes from window to window through QSettings, which outlives each test, so a test
 * that depends on a stored value sets or removes it before building its window.
 */
#include "Ravelmoss/document/NewProjectModel.h"
#include "Ravelmoss/document/NewProjectWindow.h"
#include "Ravelmoss/document/ProjectFormatView.h"
#include "Ravelmoss/document/TemplateGridView.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace ravelmoss {
namespace newProjectTests {
namespace {

// A section without a title comes back as "-", so it keeps its place in the list compared.
std::vector<QString> titles(const std::vector<TemplateSection>& sections)
{
    std::vector<QString> out;
    for (const auto& s : sections)
        out.push_back(s.title.value_or("-"));
    return out;
}

TEST(NewProjectModel, LastUsedFormatTakesExactlyThreeIntegers)
{
    struct Case {
        const char* text;
        std::optional<LastUsedFormat> expected;
    };
    // Pieces that are not integers, empty ones included, are dropped before the count is taken:
    // "1920xabcx1080x30" has four pieces but three integers, so it parses, while "1x2x3x4" keeps
    // four and is refused. Signs are read and the range is not checked, so -3 comes through as a
    // height.
    const Case cases[] = {
        {"1920x1080x30", LastUsedFormat{1920, 1080, 30}},
        {"1920xx1080x30", LastUsedFormat{1920, 1080, 30}},
        {"1920x1080", std::nullopt},
        {"1920xabcx1080x30", LastUsedFormat{1920, 1080, 30}},
        {"+5x-3x7", LastUsedFormat{5, -3, 7}},
        {"1x2x3x4", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LastUsedFormat::parse(c.text), c.expected) << c.text;
    EXPECT_EQ(LastUsedFormat({1920, 1080, 25}).preset().id(), "Video/Last Used");
    EXPECT_EQ(LastUsedFormat({1920, 1080, 25}).preset().detail, "25 fps");
}

TEST(NewProjectModel, SectionsFollowTheRowAndTheSearch)
{
    // A category row without a value stands for all templates.
    const TemplateCategory all{std::nullopt}, social{PresetCategory::social};
    auto plain = templateSections(all, "", std::nullopt);
    EXPECT_EQ(titles(plain), (std::vector<QString>{"App Store", "Video", "Social Media"}));
    EXPECT_EQ(plain[1].category, PresetCategory::video) << "a whole category offers Show All";

    auto recent = templateSections(all, "", LastUsedFormat{1920, 1080, 25});
    ASSERT_EQ(titles(recent).front(), "Recent");
    EXPECT_EQ(recent.front().presets.front().name, "Last Used");

    // Gathers the preset names of every section a query leaves, checking on the way that a search
    // drops both the Recent section and the categories behind Show All. A query of blanks counts
    // as no search, so those checks are skipped for it.
    auto found = [&](const char* query) {
        std::vector<std::string> names;
        const bool searching = !QString(query).trimmed().isEmpty();
        for (const auto& s : templateSections(all, query, LastUsedFormat{1920, 1080, 25})) {
            if (searching) {
                EXPECT_FALSE(s.category) << "no Show All while searching";
                EXPECT_NE(s.title, "Recent");
            }
            for (const auto& p : s.presets)
                names.push_back(p.name);
        }
        return names;
    };
    EXPECT_NE(std::find(found("4k").begin(), found("4k").end(), "4K UHD"), found("4k").end());
    EXPECT_EQ(found("1080x1920"), found("1080 × 1920"));
    // The comparison above would also hold for two empty lists, so this makes sure the size really
    // finds something.
    EXPECT_FALSE(found("1080x1920").empty());
    EXPECT_EQ(found("   ").size(), ProjectPreset::all().size() + 1) << "blanks show everything, Last Used too";
    EXPECT_TRUE(found("no such template").empty());
    for (const auto& s : templateSections(all, "social", std::nullopt))
        EXPECT_EQ(s.title, "Social Media");

    // With one category chosen there is a single section and it carries no title. The search stays
    // inside that category.
    auto one = templateSections(social, "square", std::nullopt);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_FALSE(one[0].title);
    for (const auto& p : one[0].presets)
        EXPECT_EQ(p.category, PresetCategory::social);
}

TEST(NewProjectModel, ThePresetThatNamesASize)
{
    const auto& all = ProjectPreset::all();
    EXPECT_EQ((ProjectFormat{886, 1920, 30, false, {}}).preset(), all[0]);
    // A size names the first preset of its own orientation, and a turned
    // preset only when no preset has it as entered.
    struct Named {
        std::int64_t width, height;
        const char* name;
    };
    // The first two sizes are each other turned, yet they name different presets, because a match
    // as entered is taken before a turned one. The empty last field means no preset was chosen, so
    // the name has to come from the size.
    for (const Named& c : {Named{1920, 1080, "Mac"}, Named{1080, 1920, "iPhone 5.5\""},
                           Named{1600, 1200, "iPad 13\""}, Named{1350, 1080, "Portrait Post"}}) {
        const auto named = ProjectFormat{c.width, c.height, 30, false, {}}.preset();
        ASSERT_TRUE(named) << c.width << "x" << c.height;
        EXPECT_EQ(named->name, c.name) << c.width << "x" << c.height;
    }
    auto hd = std::find_if(all.begin(), all.end(), [](const auto& p) { return p.name == "HD 1080p"; });
    ASSERT_NE(hd, all.end());
    // By its size alone 1080 × 1920 would name the iPhone 5.5" preset, as above; the chosen preset
    // takes precedence over that lookup.
    EXPECT_EQ(ProjectFormat({1080, 1920, 30, false, *hd}).preset(), *hd) << "a chosen preset survives turning";
    EXPECT_FALSE((ProjectFormat{1234, 1000, 30, false, {}}).preset());
    // A frame rate of 0 falls back to 30 when the project is made.
    EXPECT_EQ((ProjectFormat{1280, 720, 0, true, {}}).makeProject().frameRate, 30);
    EXPECT_TRUE((ProjectFormat{1280, 720, 25, true, {}}).makeProject().isHDR());
}

TEST(TemplateGrid, ColumnsAndPlacesFollowTheWidth)
{
    // Three copies of one preset will do, since the layout checks depend on how many tiles there
    // are and not on what they show.
    TemplateSection three{std::nullopt, std::nullopt, std::vector<ProjectPreset>(3, ProjectPreset::all()[0])};
    struct Case {
        int width, columns;
    };
    // Tiles are 160 wide, 20 apart, with a margin of 24 on each side. Three columns need 3 × 160 +
    // 2 × 20 + 48 = 568, so 567 falls to two; two need 388, so 387 falls to one. One column is the
    // least, even at 100, where a tile and its margins don't fit.
    for (Case c : {Case{609, 3}, {568, 3}, {567, 2}, {387, 1}, {100, 1}})
        EXPECT_EQ(TemplateGridLayout::make({three}, c.width).columns, c.columns) << c.width;
    auto layout = TemplateGridLayout::make({three}, 609);
    EXPECT_EQ(layout.rows[0].tiles[0], QRect(24, 20, 160, 190)) << "an untitled only section starts at 20";
    // 24 + 2 × (160 + 20) = 384: the width beyond 568 is not shared out between the tiles.
    EXPECT_EQ(layout.rows[0].tiles[2].x(), 384);
    EXPECT_EQ(TemplateGridLayout::make({}, 609).contentHeight, 30);

    TemplateSection titled{"Video", PresetCategory::video, three.presets};
    auto two = TemplateGridLayout::make({titled, titled}, 400); // 2 columns: 2 lines each
    // The heading fills the width between the margins: 400 - 48 = 352.
    EXPECT_EQ(*two.rows[0].header, QRect(24, 20, 352, 24));
    EXPECT_EQ(two.rows[0].tiles[0].y(), 56);
    // The third tile opens the second line, 208 below the first: 190 of tile and 18 of gap.
    EXPECT_EQ(two.rows[0].tiles[2].y(), 56 + 208);
    // The next heading sits 34 below the last tile line.
    EXPECT_EQ(two.rows[1].header->y(), 56 + 208 + 190 + 34);
    // QRect::bottom() is the last row inside the rectangle, one less than y plus height, hence the
    // + 1 before the closing space of 34.
    EXPECT_EQ(two.contentHeight, two.rows[1].tiles[2].bottom() + 1 + 34);
}

// The count tells a window that reported nothing chosen from one that has not reported at all; the
// empty project alone looks the same in both cases.
struct Result {
    int calls = 0;
    std::optional<Project> project;
};

// The callback keeps a reference to `result`, so the result must outlive the window. The tests
// declare it first, which makes it the last destroyed.
std::unique_ptr<NewProjectWindow> window(Result& result)
{
    auto w = std::make_unique<NewProjectWindow>([&result](std::optional<Project> p) {
        ++result.calls;
        result.project = std::move(p);
    });
    w->show();
    return w;
}

std::vector<TemplateTile*> selectedTiles(NewProjectWindow& w)
{
    std::vector<TemplateTile*> out;
    for (TemplateTile* t : w.grid()->tiles())
        if (t->isSelected())
            out.push_back(t);
    return out;
}

TEST(NewProjectWindow, StartsFromTheFirstTemplateWithNothingStored)
{
    QSettings().remove(NewProjectSettings::lastSizeKey);
    QSettings().remove(NewProjectSettings::lastDynamicRangeKey);
    Result result;
    auto w = window(result);
    EXPECT_EQ(w->format()->width(), 886);
    EXPECT_EQ(w->format()->height(), 1920);
    EXPECT_EQ(w->format()->frameRate(), 30);
    EXPECT_FALSE(w->format()->isHDR());
    EXPECT_EQ(titles(w->grid()->sections()), (std::vector<QString>{"App Store", "Video", "Social Media"}));
    auto selected = selectedTiles(*w);
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0]->preset(), ProjectPreset::all()[0]);
    EXPECT_TRUE(w->format()->portraitTile()->isSelected());
}

TEST(NewProjectWindow, RemembersTheLastFormatAndOffersItFirst)
{
    // This size is shared with ordinary templates, so the checks below also show that only the
    // Last Used tile is selected, not every tile of the same size.
    QSettings().setValue(NewProjectSettings::lastSizeKey, "1920x1080x48");
    QSettings().setValue(NewProjectSettings::lastDynamicRangeKey, "hdr");
    Result result;
    auto w = window(result);
    EXPECT_EQ(w->format()->frameRate(), 48) << "a missing rate is added";
    EXPECT_TRUE(w->format()->isHDR());
    ASSERT_EQ(titles(w->grid()->sections()).front(), "Recent");
    auto selected = selectedTiles(*w);
    ASSERT_EQ(selected.size(), 1u);
    EXPECT_EQ(selected[0]->preset().name, "Last Used");
    // The card names a preset of the entered orientation.
    EXPECT_EQ(w->format()->presetCard()->title(), "Mac");

    // Create makes the project, stores its format and reports once.
    w->format()->setSize(1280, 720);
    QTest::mouseClick(w->createButton(), Qt::LeftButton);
    ASSERT_EQ(result.calls, 1);
    ASSERT_TRUE(result.project);
    EXPECT_EQ(result.project->width, 1280);
    EXPECT_EQ(result.project->frameRate, 48);
    EXPECT_TRUE(result.project->isHDR());
    // Setting the size left the rate at 48, and the stored text has the form LastUsedFormat::parse
    // reads back.
    EXPECT_EQ(QSettings().value(NewProjectSettings::lastSizeKey).toString(), "1280x720x48");
    // Create has already reported, so neither dismissing nor closing afterwards may report again.
    w->dismiss();
    w->close();
    EXPECT_EQ(result.calls, 1);

    QSettings().setValue(NewProjectSettings::lastDynamicRangeKey, "HDR");
    Result other;
    auto upper = window(other);
    EXPECT_FALSE(upper->format()->isHDR()) << "only \"hdr\" turns it on";
}

TEST(NewProjectWindow, CancelEscapeAndCloseEachReportNothingOnce)
{
    // A known stored value lets the end of each round show that backing out leaves the settings
    // alone.
    QSettings().setValue(NewProjectSettings::lastSizeKey, "1920x1080x30");
    for (int way = 0; way < 3; ++way) {
        Result result;
        auto w = window(result);
        if (way == 0)
            w->dismiss();
        else if (way == 1)
            QTest::keyClick(w.get(), Qt::Key_Escape);
        else
            w->close();
        // Closes once more whichever way was taken, so a second report from the same window would
        // raise the count to 2.
        w->close();
        EXPECT_EQ(result.calls, 1) << way;
        EXPECT_FALSE(result.project) << way;
        EXPECT_EQ(QSettings().value(NewProjectSettings::lastSizeKey).toString(), "1920x1080x30");
    }
}

TEST(NewProjectWindow, AnOddSizeIsRefusedAndReturnDoesNothing)
{
    Result result;
    auto w = window(result);
    QLineEdit* width = w->format()->widthField();
    width->setFocus();
    // Selecting the old text makes the typed digits replace it instead of joining it.
    width->selectAll();
    QTest::keyClicks(width, "1001");
    EXPECT_FALSE(w->createButton()->isEnabled());
    EXPECT_FALSE(w->format()->errorLabel()->isHidden());
    EXPECT_EQ(w->format()->errorLabel()->text(), "Width and height must be even numbers.");
    QTest::keyClick(w.get(), Qt::Key_Return);
    EXPECT_EQ(result.calls, 0);

    // 8 is even, so it passes the rule checked above and reaches the one on the smallest size.
    w->format()->setSize(8, 8);
    EXPECT_EQ(w->format()->errorLabel()->text(), "Width and height must be at least 16 pixels.");
    w->format()->setSize(1234, 1000);
    EXPECT_EQ(w->format()->presetCard()->title(), "Custom");
    EXPECT_EQ(w->format()->presetCard()->subtitle(), "1234 × 1000");
    EXPECT_TRUE(w->createButton()->isEnabled());
    EXPECT_TRUE(selectedTiles(*w).empty());
}

TEST(NewProjectWindow, TilesSelectActivateAndShowAll)
{
    Result result;
    auto w = window(result);
    TemplateTile* hd = nullptr;
    for (TemplateTile* t : w->grid()->tiles())
        if (t->preset().name == "HD 1080p")
            hd = t;
    ASSERT_NE(hd, nullptr);
    QTest::mouseClick(hd, Qt::LeftButton);
    EXPECT_TRUE(hd->isSelected());
    EXPECT_EQ(w->format()->width(), 1920);
    EXPECT_EQ(w->format()->presetCard()->title(), "HD 1080p");

    // Turning it keeps the chosen preset named.
    w->format()->makePortrait();
    EXPECT_EQ(w->format()->height(), 1920);
    EXPECT_EQ(w->format()->presetCard()->title(), "HD 1080p");

    // Arrow keys move the selection to the next tile.
    w->grid()->setFocus();
    QTest::keyClick(w->grid(), Qt::Key_Right);
    // Still one selected tile: the arrow moves the selection and does not extend it.
    EXPECT_EQ(selectedTiles(*w).size(), 1u);
    EXPECT_NE(selectedTiles(*w)[0], hd);

    // Show All of the Video heading lists Video alone.
    auto* showAll = w->grid()->findChildren<QPushButton*>("showAll").value(1);
    ASSERT_NE(showAll, nullptr);
    QTest::mouseClick(showAll, Qt::LeftButton);
    EXPECT_EQ(w->sidebar()->currentRow(), 2);
    EXPECT_EQ(w->headerTitle()->text(), "Video");
    ASSERT_EQ(w->grid()->sections().size(), 1u);

    // A double click creates at once.
    TemplateTile* first = w->grid()->tiles().front();
    QTest::mouseDClick(first, Qt::LeftButton);
    // A double click also delivers ordinary presses and releases, and together they must still
    // report once.
    ASSERT_EQ(result.calls, 1);
    EXPECT_EQ(result.project->width, first->preset().width);
}

} // namespace
} // namespace newProjectTests
} // namespace ravelmoss

namespace ravelmoss {
namespace newProjectTests {
namespace {

// Every preset's name, size and detail can be read whole on the card, as the
// window lays it out.
TEST(NewProjectWindow, ThePresetCardShowsEachPresetsTextWhole)
{
    QSettings().remove(NewProjectSettings::lastSizeKey);
    Result result;
    auto w = window(result);
    w->show();
    // The labels are measured as laid out, so the window has to be on screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    PresetCardView* card = w->format()->presetCard();
    for (const ProjectPreset& preset : ProjectPreset::all()) {
        w->format()->choosePreset(preset);
        // Lets the layout settle for the new texts before they are measured.
        QApplication::processEvents();
        EXPECT_EQ(card->title(), QString::fromStdString(preset.name));
        for (QLabel* label : {card->titleLabel(), card->sizeLabel(), card->detailLabel()}) {
            ASSERT_TRUE(label->isVisible()) << preset.name;
            const int needed = label->fontMetrics().horizontalAdvance(label->text());
            EXPECT_LE(needed, label->contentsRect().width()) << preset.name << ": " << label->text().toStdString();
            // Both rectangles must be in the card's coordinates to be compared. A label wide
            // enough for its text could still stick out of the card.
            const QRect inCard(label->mapTo(card, QPoint(0, 0)), label->size());
            EXPECT_TRUE(card->rect().contains(inCard)) << preset.name << ": " << label->text().toStdString();
        }
    }
}

// The form's sections are set apart by full-width lines, one of them
// between the size and the frame rate.
TEST(NewProjectWindow, ALineSetsTheSizeApartFromTheFrameRate)
{
    QSettings().remove(NewProjectSettings::lastSizeKey);
    Result result;
    auto w = window(result);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    ProjectFormatView* form = w->format();
    // The point just below the field, in the form's coordinates, so that it can be compared with
    // the lines and the popup whatever widgets they sit in.
    const int sizeBottom = form->heightField()->mapTo(form, QPoint(0, form->heightField()->height())).y();
    const int rateTop = form->fpsPopup()->mapTo(form, QPoint(0, 0)).y();
    ASSERT_LT(sizeBottom, rateTop);
    int between = 0;
    for (QFrame* line : form->findChildren<QFrame*>()) {
        // QLabel is itself a QFrame, so the search also returns the form's labels; the shape picks
        // out the lines.
        if (line->frameShape() != QFrame::HLine || !line->isVisible())
            continue;
        const QRect inForm(line->mapTo(form, QPoint(0, 0)), line->size());
        if (inForm.top() < sizeBottom || inForm.bottom() > rateTop)
            continue;
        ++between;
        EXPECT_EQ(inForm.left(), 0) << "the line spans the form";
        // The form's own width() is the project's width in pixels, so the widget's width has to be
        // asked of QWidget by name.
        EXPECT_EQ(inForm.width(), form->QWidget::width()) << "the line spans the form";
    }
    EXPECT_EQ(between, 1) << "one line between the Height row (bottom " << sizeBottom
                          << ") and the Frame rate row (top " << rateTop << ")";
}

// The preset menu names every preset as it stands: "Stories & Reels" keeps
// its ampersand (iconText() is an item's text as the menu shows it).
TEST(NewProjectWindow, ThePresetMenuShowsEachPresetsNameWhole)
{
    PresetCardView card;
    std::optional<ProjectPreset> chosen;
    card.onChoose = [&](const ProjectPreset& preset) { chosen = preset; };
    // The items are triggered directly, so the menu never has to be opened.
    std::unique_ptr<QMenu> menu = card.presetMenu();
    std::vector<QAction*> items;
    QStringList sections;
    for (QAction* action : menu->actions()) {
        // The category headings are separators that carry a text; the other actions are the
        // presets.
        if (action->isSeparator())
            sections << action->text();
        else
            items.push_back(action);
    }
    EXPECT_EQ(sections, (QStringList{"App Store", "Video", "Social Media"}));
    ASSERT_EQ(items.size(), ProjectPreset::all().size());
    bool sawAmpersand = false;
    for (const ProjectPreset& preset : ProjectPreset::all()) {
        const QString name = QString::fromStdString(preset.name);
        sawAmpersand |= name.contains('&');
        const auto item = std::find_if(items.begin(), items.end(), [&](QAction* a) {
            // A single "&" in an action's text marks a shortcut letter and is dropped from
            // iconText(), so a name passed on unescaped would not be found. The space after the
            // name keeps it from matching a longer word that begins the same way.
            return a->iconText().startsWith(name + ' ');
        });
        ASSERT_NE(item, items.end()) << preset.name << " is not shown whole";
        (*item)->trigger();
        ASSERT_TRUE(chosen.has_value());
        // From the second round on `chosen` still holds the preset before, so it is the name that
        // proves this item made the choice.
        EXPECT_EQ(chosen->name, preset.name);
    }
    // Without a preset that has an ampersand, the loop would pass without testing the case it is
    // for.
    EXPECT_TRUE(sawAmpersand);
}

} // namespace
} // namespace newProjectTests
} // namespace ravelmoss

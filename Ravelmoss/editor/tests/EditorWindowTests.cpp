#include "Ravelmoss/editor/EditorWindow.h"

#include <QTest>

#include <gtest/gtest.h>

namespace ravelmoss {
namespace {

TEST(EditorWindow, OpensAndIsExposed)
{
    EditorWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Ravelmoss"));
    EXPECT_GE(window.width(), 800);
    window.close();
    EXPECT_FALSE(window.isVisible());
}

} // namespace
} // namespace ravelmoss

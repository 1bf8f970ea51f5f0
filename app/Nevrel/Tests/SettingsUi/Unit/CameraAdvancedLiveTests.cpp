/*
 * Opens the cameras page on one console camera with its advanced section expanded and checks what
 * that section shows. The page's services are replaced by lambdas that read fixture fields, so a
 * test controls the aspect ratio and the last trigger time. Callbacks registered for the event log
 * are collected in a list, and a test plays the log by changing a field and calling them. The last
 * test walks the widgets of the whole page and asks Qt's accessibility layer for their names.
 */
#include "CamerasTabHarness.h"
#include "WidgetTestApp.h"

#include "Services/Popup/PopupAspectRatio.h"
#include "Views/Kit/KitLabel.h"
#include "Views/Kit/TokenTextField.h"
#include "Views/Settings/Cameras/CameraAdvancedSection.h"
#include "Views/Settings/Cameras/CameraDetailPage.h"
#include "Views/Settings/Cameras/CamerasTab.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAccessible>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

// The advanced section of a console camera whose picture is square.
class CameraAdvancedLiveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureWidgetApplication();
        h.addEntry([](WebhookMapping& entry) {
            entry.label = QStringLiteral("Tür");
            // The same id is the key in the ratios table below, which gives this camera 1.0.
            entry.protectCameraId = QStringLiteral("abc");
        });
        CamerasTab::Environment environment = h.tabEnvironment();
        environment.services.aspectRatio = [this](const WebhookMapping& entry) {
            return PopupAspectRatio::of(entry, ratios);
        };
        // Reads the field on each call, so a test can set the time after the page is built.
        environment.services.lastTriggered = [this](const QUuid&) { return fired; };
        environment.services.followEvents = [this](QObject* context, std::function<void()> changed) {
            // Kept as a QPointer, which turns null when the context object is destroyed; its
            // callback must then not be called.
            followers.append({context, std::move(changed)});
        };
        tab = std::make_unique<CamerasTab>(environment, h.menus, &h.alerts);
        tab->resize(760, 700);
        tab->show();
        ASSERT_NE(tab->detail(), nullptr);
        CameraDetailPage* detail = tab->detail();
        ASSERT_NE(detail, nullptr);
        // Expanded here because the accessibility test skips controls that are not visible.
        detail->setAdvancedExpanded(true);
        section = detail->advanced();
        ASSERT_NE(section, nullptr);
    }

    const CameraAdvancedSection::Parts& parts() const { return section->parts(); }

    CamerasTabHarness h;
    QHash<QString, double> ratios{{QStringLiteral("abc"), 1.0}};
    std::optional<Date> fired;
    QList<std::pair<QPointer<QObject>, std::function<void()>>> followers;
    // Declared after the fields its services refer to, so it is destroyed before them. The section
    // pointer below belongs to this tab.
    std::unique_ptr<CamerasTab> tab;
    CameraAdvancedSection* section = nullptr;
};

TEST_F(CameraAdvancedLiveTest, SizePlaceholdersFollowThePicturesAspectRatio)
{
    const QString width = parts().width->editor()->placeholderText();
    const QString height = parts().height->editor()->placeholderText();
    ASSERT_FALSE(width.isEmpty());
    // With a ratio of 1.0 both placeholders must match; a 16:9 fallback would make them differ.
    EXPECT_EQ(width, height) << "a square camera gets a square popup, not 16:9";
}

TEST_F(CameraAdvancedLiveTest, LastTriggeredFollowsTheEventLogWhileOpen)
{
    EXPECT_EQ(parts().lastFired->text(), QStringLiteral("Zuletzt ausgelöst: noch nie"));
    ASSERT_FALSE(followers.isEmpty()) << "the section listens to the event log";
    // The page is not told of the new time until the callbacks run, so the changed text must come
    // from them.
    fired = Date::now();
    for (const auto& [context, changed] : followers) {
        if (context) {
            changed();
        }
    }
    EXPECT_NE(parts().lastFired->text(), QStringLiteral("Zuletzt ausgelöst: noch nie"));
}

// What a screen reader says of each control of the open camera page: its
// name (a text field may be named by its placeholder instead).
TEST_F(CameraAdvancedLiveTest, EveryControlOfThePageHasANameAScreenReaderSays)
{
    QStringList nameless;
    for (QWidget* widget : tab->findChildren<QWidget*>()) {
        const bool field = qobject_cast<QLineEdit*>(widget) != nullptr;
        // Covers visible text fields, buttons and sliders; other widgets, such as labels, are
        // passed over.
        if (!widget->isVisible() ||
            !(field || qobject_cast<QAbstractButton*>(widget) || qobject_cast<QAbstractSlider*>(widget))) {
            continue;
        }
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(accessible, nullptr);
        if (accessible->text(QAccessible::Name).isEmpty() &&
            !(field && !qobject_cast<QLineEdit*>(widget)->placeholderText().isEmpty())) {
            // Collected instead of failing at once, so a single run lists the nameless controls
            // together, with class and description to find them by.
            nameless.append(QString::fromUtf8(widget->metaObject()->className()) + QStringLiteral(" showing \"") +
                            accessible->text(QAccessible::Description) + QLatin1Char('"'));
        }
    }
    EXPECT_TRUE(nameless.isEmpty()) << nameless.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(parts().camera)->text(QAccessible::Name),
              QStringLiteral("Protect-Kamera"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(parts().position)->text(QAccessible::Name),
              QStringLiteral("Position"));
}

} // namespace

#pragma once

#include "GeneralTabHarness.h"
#include "WidgetTestApp.h"

#include "Views/Settings/GeneralTab.h"

#include <gtest/gtest.h>

#include <memory>

// The "Allgemein" page shown over a scripted harness and scripted dialogs.
class GeneralTabPageTest : public ::testing::Test {
protected:
    void SetUp() override { ensureWidgetApplication(); }

    std::unique_ptr<GeneralTab> makePage()
    {
        auto page = std::make_unique<GeneralTab>(h.environment(), h.menus, &dialogs);
        page->resize(760, 480);
        page->show();
        return page;
    }

    GeneralTabHarness h;
    ScriptedSettingsDialogs dialogs;
};

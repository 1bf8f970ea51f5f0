#include "VideoTestKit.h"

#include <QApplication>
#include <QCoreApplication>

#include <gtest/gtest.h>

// The widgets need an application object; one for the whole binary.
class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "NevrelVideoTests";
            static char* argv[] = {name, nullptr};
            m_application = new QApplication(argc, argv);
        }
    }

private:
    QApplication* m_application = nullptr;
};

static const auto* const qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment());

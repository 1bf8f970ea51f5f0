// The QApplication of the popup tests lives from before the first test to
// after the last one and ends before the process's exit handlers run: input
// devices that synthetic mouse events registered must go while Qt's own
// globals still exist.
#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {

class PopupTestApplication : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (QCoreApplication::instance() == nullptr)
            m_app = std::make_unique<QApplication>(m_argc, m_argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    int m_argc = 1;
    char m_name[20] = "nevrel-popup-tests";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_app;
};

[[maybe_unused]] ::testing::Environment* const application =
    ::testing::AddGlobalTestEnvironment(new PopupTestApplication);

} // namespace

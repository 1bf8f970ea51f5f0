// CPU of the popup layout preview while it animates on screen: shows one
// preview (or, with --page, both of the appearance page's cards) for a
// number of seconds and prints the process's CPU time as a share of one
// core. Meant to run on an X server (tests/support/xvfb-run-test).

#include "Views/Settings/Appearance/PopupLayoutPreview.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& value) {
        return static_cast<double>(value.tv_sec) + static_cast<double>(value.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Counts the frames actually painted.
class CountingPreview : public PopupLayoutPreview {
public:
    using PopupLayoutPreview::PopupLayoutPreview;
    int frames = 0;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        PopupLayoutPreview::paintEvent(event);
        ++frames;
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int seconds = 10;
    bool page = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--page") == 0) {
            page = true;
        } else {
            seconds = std::max(1, std::atoi(argv[i]));
        }
    }

    QWidget window;
    auto* row = new QHBoxLayout(&window);
    const QDateTime start = QDateTime::currentDateTimeUtc();
    auto* first = new CountingPreview(PopupLayoutMode::miniature, false, start);
    row->addWidget(first);
    CountingPreview* second = nullptr;
    if (page) {
        second = new CountingPreview(PopupLayoutMode::full, false, start);
        row->addWidget(second);
    }
    window.resize(page ? 540 : 270, 170);
    window.show();

    // Let the window come up before measuring.
    QTimer::singleShot(500, &app, [&] {
        const int framesBefore = first->frames + (second != nullptr ? second->frames : 0);
        const double cpuBefore = cpuSeconds();
        QElapsedTimer wall;
        wall.start();
        QTimer::singleShot(seconds * 1000, &app, [&, framesBefore, cpuBefore, wall] {
            const double elapsed = static_cast<double>(wall.elapsed()) / 1000.0;
            const double cpu = cpuSeconds() - cpuBefore;
            const int frames = first->frames + (second != nullptr ? second->frames : 0) - framesBefore;
            std::printf("layout preview (%s, %dx%d): %.1f s, %d frames (%.1f per s and preview), CPU %.2f s = %.1f %% "
                        "of one core\n",
                        page ? "two cards" : "one card", first->width(), first->height(), elapsed, frames,
                        frames / elapsed / (page ? 2.0 : 1.0), cpu, 100.0 * cpu / elapsed);
            app.quit();
        });
    });
    return app.exec();
}

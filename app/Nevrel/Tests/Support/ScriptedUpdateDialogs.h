#pragma once

#include "Services/Update/UpdatePrompter.h"

#include <QEventLoop>
#include <QStringList>
#include <QTimer>

// Answers the update's questions as the test sets (`accept`, `modal`) and
// records them. Like the real message boxes, the offer and the error wait in
// a nested event loop of their own and are answered from that loop (a
// queued call), so timers, queued calls and replies run while one is open.
class ScriptedUpdateDialogs : public UpdateDialogs {
public:
    bool hasModalWindow() const override { return modal; }
    bool confirmUpdate(const QString& message, const QString& informative) override
    {
        prompts.append(message + QStringLiteral(" | ") + informative);
        bool answer = false;
        waitForAnswer([&] { answer = accept; });
        return answer;
    }
    void showUpdateError(const QString& message) override
    {
        errors.append(message);
        waitForAnswer([] {});
    }

    bool modal = false;
    bool accept = false;
    QStringList prompts;
    QStringList errors;

private:
    template <typename Give>
    static void waitForAnswer(Give give)
    {
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [&] {
            give();
            loop.quit();
        });
        loop.exec();
    }
};

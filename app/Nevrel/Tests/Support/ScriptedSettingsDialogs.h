#pragma once

#include "Views/Settings/Controllers/SettingsDialogs.h"

#include <QEventLoop>
#include <QList>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <optional>

// Answers alerts from a queue (none left: dismissed) and file panels with
// the paths the test gives (none: cancelled), and records every alert and
// panel asked for. Like the real alert and file panel, each question waits
// in a nested event loop of its own and is answered from that loop (a
// queued call), so timers, queued calls and replies run while it is open.
class ScriptedSettingsDialogs : public SettingsDialogs {
public:
    std::deque<std::optional<int>> answers;
    std::optional<QString> savePath;
    std::optional<QString> openPath;
    QList<Alert> shown;
    QStringList suggestedNames;
    QStringList saveTitles;

    std::optional<int> ask(const Alert& alert) override
    {
        shown.append(alert);
        return waitForAnswer<std::optional<int>>([this]() -> std::optional<int> {
            if (answers.empty()) {
                return std::nullopt;
            }
            const auto answer = answers.front();
            answers.pop_front();
            return answer;
        });
    }
    std::optional<QString> chooseSavePath(const QString& suggestedName) override
    {
        suggestedNames.append(suggestedName);
        return waitForAnswer<std::optional<QString>>([this] { return savePath; });
    }
    std::optional<QString> chooseSavePathTitled(const QString& suggestedName, const QString& title) override
    {
        saveTitles.append(title);
        return chooseSavePath(suggestedName);
    }
    std::optional<QString> chooseOpenPath(const QString& title) override
    {
        Q_UNUSED(title);
        return waitForAnswer<std::optional<QString>>([this] { return openPath; });
    }

private:
    template <typename Answer, typename Give>
    static Answer waitForAnswer(Give give)
    {
        Answer answer;
        QEventLoop loop;
        QTimer::singleShot(0, &loop, [&] {
            answer = give();
            loop.quit();
        });
        loop.exec();
        return answer;
    }
};

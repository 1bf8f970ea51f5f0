/*
 * Decides from two JSON files whether a focus mode is on at a given moment. state() looks at the
 * assertions first and answers active as soon as one store holds a record; only otherwise does it
 * read the mode configurations and test their time triggers. Both parsers start from
 * dataObjects(), and a document of an unexpected shape counts as nothing active rather than as an
 * error. The file reader is passed in, so the same decision can run on bytes from elsewhere.
 */
#include "Services/Focus/FocusDatabaseReader.h"

#include "AppCore/JsonRead.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// "data" as a list of objects; none when the top level or "data" has another shape.
std::optional<QList<QJsonObject>> dataObjects(const QByteArray& json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonValue data = document.object().value(QStringLiteral("data"));
    if (!data.isArray()) {
        return std::nullopt;
    }
    QList<QJsonObject> objects;
    for (const QJsonValue& element : data.toArray()) {
        // One element of another type rejects the whole list, so a caller never works on part of
        // the stores.
        if (!element.isObject()) {
            return std::nullopt;
        }
        objects.append(element.toObject());
    }
    return objects;
}

// An array whose elements are all objects.
std::optional<QList<QJsonObject>> objectArray(const QJsonValue& value)
{
    // A missing key arrives as an undefined value and ends here too, while an empty array gives an
    // empty list.
    if (!value.isArray()) {
        return std::nullopt;
    }
    QList<QJsonObject> objects;
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isObject()) {
            return std::nullopt;
        }
        objects.append(element.toObject());
    }
    return objects;
}

// Takes the modes either as an array of objects or as an object with one member per mode, whose
// keys are dropped. The two forms differ in strictness: one bad element voids the array, but a bad
// member of the object is only skipped. Another shape gives an empty list.
QList<QJsonObject> modeConfigurations(const QJsonObject& store)
{
    const QJsonValue modes = store.value(QStringLiteral("modeConfigurations"));
    if (const auto list = objectArray(modes)) {
        return *list;
    }
    QList<QJsonObject> result;
    if (modes.isObject()) {
        const QJsonObject byMode = modes.toObject();
        for (auto it = byMode.begin(); it != byMode.end(); ++it) {
            if (it.value().isObject()) {
                result.append(it.value().toObject());
            }
        }
    }
    return result;
}

// Keeps an absent value apart from zero, which is a real value here: hour 0 is midnight.
std::optional<qint64> integerField(const QJsonObject& object, QStringView key)
{
    const auto field = JsonRead::integer(object, key);
    if (!field.isPresent()) {
        return std::nullopt;
    }
    return field.value;
}

// Bit 0 Sunday, bit 1 Monday … bit 6 Saturday.
int weekdayBit(const QDate& date)
{
    return date.dayOfWeek() % 7;
}

// Compares minutes since midnight; the start minute belongs to the window, the end minute does
// not. A window from 22:00 to 07:00 becomes 1320 to 420: 23:00 (1380) falls in the evening part,
// 06:30 (390) in the morning part, and 12:00 (720) in neither.
bool triggerCounts(const QJsonObject& trigger, const QDateTime& now)
{
    // A trigger without this setting compares unequal to 2 and does not count.
    if (integerField(trigger, u"enabledSetting") != 2) {
        return false;
    }
    const auto startHour = integerField(trigger, u"timePeriodStartTimeHour");
    const auto startMinute = integerField(trigger, u"timePeriodStartTimeMinute");
    const auto endHour = integerField(trigger, u"timePeriodEndTimeHour");
    const auto endMinute = integerField(trigger, u"timePeriodEndTimeMinute");
    if (!startHour || !startMinute || !endHour || !endMinute) {
        return false;
    }
    const qint64 start = *startHour * 60 + *startMinute;
    const qint64 end = *endHour * 60 + *endMinute;
    const qint64 minute = now.time().hour() * 60 + now.time().minute();
    // The day the window that covers `now` started on.
    QDate windowDay = now.date();
    // Equal times make an empty window, not a whole day.
    if (start == end) {
        return false;
    }
    if (start < end) {
        if (minute < start || minute >= end) {
            return false;
        }
    } else if (minute >= start) {
        // Evening part of a window that runs past midnight.
    } else if (minute < end) {
        // The morning part belongs to the day before: Saturday 06:30 in a 22:00 to 07:00 window is
        // checked against Friday, bit 5.
        windowDay = windowDay.addDays(-1);
    } else {
        return false;
    }
    // A schedule that names weekdays holds only on those days; without the
    // key it holds every day.
    if (const auto weekdays = integerField(trigger, u"timePeriodWeekdays")) {
        // A mask of 62 has bits 1 to 5 set and so covers Monday to Friday; a mask of 0 matches no
        // day.
        return (*weekdays & (qint64{1} << weekdayBit(windowDay))) != 0;
    }
    return true;
}

} // namespace

FocusDatabaseReader::ReadResult FocusDatabaseReader::readFile(const QString& path)
{
    ReadResult result;
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        result.error = errno;
        return result;
    }
    char buffer[16384];
    for (;;) {
        // A read may return less than the buffer holds, so only a result of 0 marks the end of the
        // file.
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Saved before close(), which may overwrite errno.
            result.error = errno;
            // Drops the chunks read so far, so that a failed read cannot pass for a short file.
            result.bytes.clear();
            break;
        }
        if (got == 0) {
            break;
        }
        result.bytes.append(buffer, got);
    }
    ::close(fd);
    return result;
}

bool FocusDatabaseReader::isPermissionError(int error)
{
    return error == EACCES || error == EPERM;
}

bool FocusDatabaseReader::hasActiveAssertion(const QByteArray& json)
{
    const auto stores = dataObjects(json);
    if (!stores) {
        return false;
    }
    for (const QJsonObject& store : *stores) {
        const auto records = objectArray(store.value(QStringLiteral("storeAssertionRecords")));
        if (records && !records->isEmpty()) {
            return true;
        }
    }
    return false;
}

bool FocusDatabaseReader::hasActiveScheduledMode(const QByteArray& json, const QDateTime& now)
{
    const auto stores = dataObjects(json);
    if (!stores) {
        return false;
    }
    for (const QJsonObject& store : *stores) {
        for (const QJsonObject& mode : modeConfigurations(store)) {
            const QJsonValue holder = mode.value(QStringLiteral("triggers"));
            if (!holder.isObject()) {
                continue;
            }
            const auto triggers = objectArray(holder.toObject().value(QStringLiteral("triggers")));
            if (!triggers) {
                continue;
            }
            for (const QJsonObject& trigger : *triggers) {
                if (triggerCounts(trigger, now)) {
                    return true;
                }
            }
        }
    }
    return false;
}

FocusState FocusDatabaseReader::state(const QString& directory, const QDateTime& now, const FileReader& read)
{
    const QDir folder(directory);
    const ReadResult assertions = read(folder.filePath(assertionsFile));
    if (assertions.error != 0) {
        // Other failures, such as a missing file, read as inactive.
        return isPermissionError(assertions.error) ? FocusState::permissionDenied : FocusState::inactive;
    }
    if (hasActiveAssertion(assertions.bytes)) {
        return FocusState::active;
    }
    const ReadResult modes = read(folder.filePath(modeConfigurationsFile));
    // The assertions showed nothing active, so without the second file that answer stands.
    if (modes.error != 0) {
        return FocusState::inactive;
    }
    return hasActiveScheduledMode(modes.bytes, now) ? FocusState::active : FocusState::inactive;
}

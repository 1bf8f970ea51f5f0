/*
 * Checks the talkback log on real files in temporary folders: the format of a line, where the file
 * lies, who may read it, and when it is rotated. Lines written through a log object are queued and
 * are certain to be on disk only once its destructor has run, so these tests keep the object in an
 * inner block and read the file after it. The rotation test calls the static appendLine instead,
 * which has written its line by the time it returns.
 */
#include "TestEventLoop.h"

#include "Services/Talkback/TalkbackLog.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

// A file that cannot be opened reads as empty, so a comparison with expected text fails rather
// than the helper itself.
static QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(TalkbackLogTests, timestampCarriesMillisecondsAndTheOffset)
{
    const QDate date(2026, 3, 1);
    const QTime time(14, 5, 9, 42);
    EXPECT_EQ(TalkbackLog::timestamp(QDateTime(date, time, Qt::OffsetFromUTC, 3600)),
              QStringLiteral("2026-03-01T14:05:09.042+01:00"));
    // The offset is -12600 seconds. Hours and minutes share the one sign, so it has to come out as
    // -03:30 and not as -04:30 or -03:-30.
    EXPECT_EQ(TalkbackLog::timestamp(QDateTime(date, time, Qt::OffsetFromUTC, -(3 * 3600 + 30 * 60))),
              QStringLiteral("2026-03-01T14:05:09.042-03:30"));
    EXPECT_EQ(TalkbackLog::timestamp(QDateTime(date, time, Qt::UTC)), QStringLiteral("2026-03-01T14:05:09.042Z"));
    // London is at offset zero on 1 March, before summer time starts. A named zone with no offset
    // has to print Z just as UTC does.
    EXPECT_EQ(TalkbackLog::timestamp(QDateTime(date, time, QTimeZone("Europe/London"))),
              QStringLiteral("2026-03-01T14:05:09.042Z"));
}

TEST(TalkbackLogTests, outsideTextIsEscaped)
{
    // Carriage return and line feed each become a backslash and a letter, so outside text cannot
    // start a log line of its own. Other characters, umlauts included, pass unchanged.
    EXPECT_EQ(TalkbackLog::escaped(u"a\r\nb\nc"), QStringLiteral("a\\r\\nb\\nc"));
    EXPECT_EQ(TalkbackLog::escaped(u"plain – ä"), QStringLiteral("plain – ä"));
}

TEST(TalkbackLogTests, placeFollowsTheStateHome)
{
    // The variable belongs to the whole process, so its value is put back before the test ends.
    const QByteArray saved = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", "/srv/state");
    EXPECT_EQ(TalkbackLog::defaultFilePath(), QStringLiteral("/srv/state/nevrel/talkback.log"));
    // A relative value is treated as if none were set, and the path falls back to the folder below
    // the home directory.
    qputenv("XDG_STATE_HOME", "relative");
    EXPECT_EQ(TalkbackLog::defaultFilePath(), QDir::homePath() + QStringLiteral("/.local/state/nevrel/talkback.log"));
    qputenv("XDG_STATE_HOME", saved);
    EXPECT_EQ(TalkbackLog::rotatedFilePath(QStringLiteral("/x/nevrel/talkback.log")),
              QStringLiteral("/x/nevrel/talkback.old.log"));
}

TEST(TalkbackLogTests, firstWriteMakesTheFolderAndLinesKeepTheirOrder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state/nevrel/talkback.log"));
    {
        TalkbackLog log(path);
        log.write(QStringLiteral("Talkback: erstes Paket gesendet (112 Bytes)"));
        log.write(QString());
        log.write(QStringLiteral("zwei\nZeilen"));
    } // the destructor writes what is queued
    const QStringList lines = QString::fromUtf8(contents(path)).split(u'\n');
    // Three writes end in three line feeds, and splitting there gives three lines plus an empty
    // rest. Had the break in the third text gone out raw, there would be five pieces.
    ASSERT_EQ(lines.size(), 4) << "a line break in the text started a line of its own";
    static const QRegularExpression stamp(
        QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(Z|[+-]\d\d:\d\d) )"));
    EXPECT_TRUE(stamp.match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(u" Talkback: erstes Paket gesendet (112 Bytes)"));
    EXPECT_TRUE(stamp.match(lines[1]).hasMatch());
    // An empty text still makes a line: the stamp and the space after it.
    EXPECT_TRUE(lines[1].endsWith(u' '));
    EXPECT_TRUE(lines[2].endsWith(u" zwei\\nZeilen"));
    EXPECT_EQ(lines[3], QString());
}

TEST(TalkbackLogTests, theFileAndItsFolderAreTheOwnersOnly)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("state/nevrel"));
    const QString path = folder + QStringLiteral("/talkback.log");
    {
        TalkbackLog log(path);
        log.write(QStringLiteral("Talkback: Mikrofon zu"));
    }
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_FALSE(QFile::permissions(path) & others);
    EXPECT_FALSE(QFile::permissions(folder) & others);

    // A file and folder made before with a looser mode are narrowed.
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ReadOther);
    QFile::setPermissions(folder, QFile::permissions(folder) | QFileDevice::ReadOther | QFileDevice::ExeOther);
    {
        // Opening and writing to what already exists has to narrow the modes as well, not only the
        // creation of a new file or folder.
        TalkbackLog log(path);
        log.write(QStringLiteral("Talkback: Mikrofon zu"));
    }
    EXPECT_FALSE(QFile::permissions(path) & others);
    EXPECT_FALSE(QFile::permissions(folder) & others);
}

TEST(TalkbackLogTests, linesFromManyThreadsStayWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("talkback.log"));
    {
        TalkbackLog log(path);
        std::vector<std::thread> writers;
        for (int w = 0; w < 4; ++w) {
            writers.emplace_back([&log, w] {
                for (int i = 0; i < 200; ++i)
                    log.write(QStringLiteral("Talkback: Schreiber %1 Zeile %2 ").arg(w).arg(i) + QString(80, u'x'));
            });
        }
        // The threads hold a reference to the log, so they are joined before the block ends and
        // destroys it.
        for (std::thread& writer : writers)
            writer.join();
    }
    const QList<QByteArray> lines = contents(path).split('\n');
    // 4 writers * 200 lines = 800 complete lines.
    ASSERT_EQ(lines.size(), 801); // and the empty rest after the last line feed
    // Anchored at both ends with exactly 80 x, so two lines run together or one cut short does not
    // match. The order between threads is left open.
    static const QRegularExpression whole(QStringLiteral(R"(^\S+ Talkback: Schreiber \d Zeile \d+ x{80}$)"));
    for (qsizetype i = 0; i < 800; ++i)
        ASSERT_TRUE(whole.match(QString::fromUtf8(lines[i])).hasMatch()) << lines[i].toStdString();
}

TEST(TalkbackLogTests, rotatesOnlyAboveTheLimitAndKeepsOneOlderGeneration)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("talkback.log"));
    const QString old = TalkbackLog::rotatedFilePath(path);
    // The file object goes out of scope at the end of the call, which flushes and closes it before
    // appendLine looks at the size.
    const auto fill = [&](qint64 size, char c) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(size, c));
    };

    // A file of exactly the limit is not rotated. The size is checked before the line is added, so
    // the file may end above the limit, here by the 4 bytes of the new line.
    fill(TalkbackLog::rotationSize, 'a');
    TalkbackLog::appendLine(path, "neu\n");
    EXPECT_EQ(QFileInfo(path).size(), TalkbackLog::rotationSize + 4);
    EXPECT_FALSE(QFile::exists(old));

    // Now the file is 4 bytes over the limit, so it moves aside whole and the new line starts a
    // fresh file.
    TalkbackLog::appendLine(path, "danach\n");
    EXPECT_EQ(contents(path), QByteArray("danach\n"));
    EXPECT_EQ(QFileInfo(old).size(), TalkbackLog::rotationSize + 4);

    // The second rotation replaces the older generation: the file of b takes the place of the one
    // filled with a, and two files remain.
    fill(TalkbackLog::rotationSize + 1, 'b');
    TalkbackLog::appendLine(path, "dritte\n");
    EXPECT_EQ(contents(path), QByteArray("dritte\n"));
    EXPECT_EQ(contents(old), QByteArray(TalkbackLog::rotationSize + 1, 'b'));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}

TEST(TalkbackLogTests, aFolderThatCannotBeMadeFailsSilently)
{
    QTemporaryDir dir;
    // A plain file where the log's folder would go.
    const QString blocker = dir.filePath(QStringLiteral("state"));
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QString path = blocker + QStringLiteral("/nevrel/talkback.log");
    {
        TalkbackLog log(path);
        log.write(QStringLiteral("geht nirgends hin"));
    }
    // Neither constructor, write nor destructor reports the failure to the caller, and the
    // blocking file stays in place and empty.
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(QFileInfo(blocker).size(), 0);
}

// Frames per second through the console event-stream path: each message is
// decoded into a frame and fed to an event tracker of the service's size.
//
// The message mix follows what a busy console sends: most events are smart
// detections whose "add" is followed by several "update" messages (new
// detections, repeated detections, and the closing update that only carries
// "end" and yields no frame); plain motion, audio detections, line crossings
// and the occasional doorbell ring make up the rest. Items carry the extra
// keys the console sends along, which the decoder has to skip.
#include "DurududOzo/EventMessage.h"
#include "DurududOzo/EventTracker.h"

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QList>
#include <QRandomGenerator>

namespace {

QByteArray eventId(int n)
{
    return QByteArray("66e1f4a2012c3d03e4") + QByteArray::number(100000 + n, 16);
}

QByteArray cameraId(int n)
{
    return QByteArray("65f0c1d2009a8b03e40001") + QByteArray::number(10 + n % 8);
}

QByteArray addMessage(int n, const char* type, const char* names, qint64 startMs)
{
    return R"({"type":"add","item":{"id":")" + eventId(n) + R"(","modelKey":"event","type":")" + type +
           R"(","start":)" + QByteArray::number(startMs) + R"(,"end":null,"score":)" + QByteArray::number(n % 100) +
           R"(,"smartDetectTypes":)" + names + R"(,"smartDetectEvents":[],"device":")" + cameraId(n) +
           R"(","thumbnail":"e-)" + eventId(n) +
           R"(","heatmap":null,"isFavorite":false,"metadata":{"detectedThumbnails":[]}}})";
}

QByteArray updateMessage(int n, const char* names)
{
    return R"({"type":"update","item":{"id":")" + eventId(n) + R"(","modelKey":"event","smartDetectTypes":)" + names +
           R"(,"score":87,"metadata":{"detectedThumbnails":[{"type":"person","confidence":87}]}}})";
}

QByteArray endMessage(int n, qint64 endMs)
{
    return R"({"type":"update","item":{"id":")" + eventId(n) + R"(","modelKey":"event","end":)" +
           QByteArray::number(endMs) + R"(,"thumbnail":"e-)" + eventId(n) + R"("}})";
}

QList<QByteArray> messageMix()
{
    QList<QByteArray> messages;
    QRandomGenerator random(20240901);
    const qint64 base = 1726100000000;
    for (int n = 0; n < 2000; ++n) {
        const qint64 start = base + n * 1500;
        const int pick = static_cast<int>(random.bounded(100));
        if (pick < 45) {
            messages << addMessage(n, "smartDetectZone", R"(["person"])", start) << updateMessage(n, R"(["person"])")
                     << updateMessage(n, R"(["person","vehicle"])") << updateMessage(n, R"(["person","vehicle"])")
                     << endMessage(n, start + 9000);
        } else if (pick < 70) {
            messages << addMessage(n, "motion", "[]", start) << endMessage(n, start + 6000);
        } else if (pick < 80) {
            messages << addMessage(n, "smartAudioDetect", R"(["alrmBark"])", start)
                     << updateMessage(n, R"(["alrmBark","alrmSpeak"])") << endMessage(n, start + 4000);
        } else if (pick < 90) {
            messages << addMessage(n, "smartDetectLine", R"(["car"])", start) << updateMessage(n, R"(["car","person"])")
                     << endMessage(n, start + 3000);
        } else if (pick < 95) {
            messages << addMessage(n, "smartDetectLoiterZone", "[]", start)
                     << updateMessage(n, R"(["pet","licensePlate"])") << endMessage(n, start + 20000);
        } else {
            messages << addMessage(n, "ring", "[]", start) << endMessage(n, start + 1000);
        }
    }
    return messages;
}

const QList<QByteArray>& mix()
{
    static const QList<QByteArray> messages = messageMix();
    return messages;
}

void BM_FrameDecode(benchmark::State& state)
{
    const QList<QByteArray>& messages = mix();
    qsizetype i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(EventMessage::frame(messages[i]));
        i = (i + 1) % messages.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("frames");
}
BENCHMARK(BM_FrameDecode);

void BM_FrameDecodeAndTrack(benchmark::State& state)
{
    const QList<QByteArray>& messages = mix();
    EventTracker tracker(200);
    qsizetype i = 0;
    qint64 reports = 0;
    for (auto _ : state) {
        const auto report = tracker.ingest(messages[i]);
        reports += report.has_value();
        benchmark::DoNotOptimize(report);
        i = (i + 1) % messages.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["reports"] = benchmark::Counter(static_cast<double>(reports), benchmark::Counter::kIsRate);
    state.SetLabel("frames");
}
BENCHMARK(BM_FrameDecodeAndTrack);

} // namespace

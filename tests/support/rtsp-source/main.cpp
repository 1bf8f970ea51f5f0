// A small RTSP server on the loopback address (or another given one) for the
// video tests and the video benchmark. It serves generated test pictures (and, when given, a
// clip file) and runs until its standard input closes, so it never outlives
// the test that started it.
//
//   nevrel-rtsp-source [--clip FILE.mkv] [--tls-cert FILE.pem] [--address IP]
//
// It prints "PORT <n>" once it listens, "CLIENT" for every client that
// connects and "CLIENT CLOSED" for every client whose connection is gone. A line "pause" on its standard input stops
// the pictures of the live mounts (the connections stay open), "resume" lets them flow again; it answers each with
// "PAUSED" or "RESUMED". Mounts:
//   /h264        live 320x240 moving colour bars, H.264, a key frame every second
//   /h264-audio  the same with a tone (G.711 A-law, 8 kHz)
//   /clip        the clip file (Matroska with H.264), once through
// With --tls-cert (a PEM file holding certificate and key) it speaks RTSPS.

#include <gst/gst.h>
#include <gst/rtsp-server/rtsp-server.h>

#include <cstdio>
#include <cstring>
#include <string>

static GMainLoop* mainLoop = nullptr;

static const char* livePicture =
    "videotestsrc is-live=true pattern=smpte horizontal-speed=4 ! video/x-raw,width=320,height=240,framerate=15/1 "
    "! valve name=gate drop=false ! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=15 bframes=0 "
    "! rtph264pay name=pay0 pt=96 config-interval=-1";

static const char* liveTone = "audiotestsrc is-live=true wave=sine freq=440 ! audio/x-raw,rate=8000,channels=1 "
                              "! alawenc ! rtppcmapay name=pay1 pt=8";

// The gates of every live pipeline made so far, and whether they hold the
// pictures back.
static GList* gates = nullptr;
static bool paused = false;

static void setPaused(bool pause)
{
    paused = pause;
    for (GList* gate = gates; gate != nullptr; gate = gate->next)
        g_object_set(gate->data, "drop", pause ? TRUE : FALSE, nullptr);
    std::printf(pause ? "PAUSED\n" : "RESUMED\n");
    std::fflush(stdout);
}

static void onMediaConfigure(GstRTSPMediaFactory*, GstRTSPMedia* media, gpointer)
{
    GstElement* pipeline = gst_rtsp_media_get_element(media);
    GstElement* gate = gst_bin_get_by_name(GST_BIN(pipeline), "gate");
    gst_object_unref(pipeline);
    if (gate == nullptr)
        return;
    g_object_set(gate, "drop", paused ? TRUE : FALSE, nullptr);
    gates = g_list_prepend(gates, gate);
}

static std::string pendingInput;

static gboolean onInput(GIOChannel* channel, GIOCondition, gpointer)
{
    gchar buffer[256];
    gsize read = 0;
    const GIOStatus status = g_io_channel_read_chars(channel, buffer, sizeof buffer, &read, nullptr);
    if (status == G_IO_STATUS_EOF || status == G_IO_STATUS_ERROR) {
        g_main_loop_quit(mainLoop);
        return FALSE;
    }
    pendingInput.append(buffer, read);
    std::string::size_type end;
    while ((end = pendingInput.find('\n')) != std::string::npos) {
        const std::string line = pendingInput.substr(0, end);
        pendingInput.erase(0, end + 1);
        if (line == "pause")
            setPaused(true);
        else if (line == "resume")
            setPaused(false);
    }
    return TRUE;
}

static void onClientClosed(GstRTSPClient*, gpointer)
{
    std::printf("CLIENT CLOSED\n");
    std::fflush(stdout);
}

static void onClientConnected(GstRTSPServer*, GstRTSPClient* client, gpointer)
{
    g_signal_connect(client, "closed", G_CALLBACK(onClientClosed), nullptr);
    std::printf("CLIENT\n");
    std::fflush(stdout);
}

static bool anonymousRole = false;

static void mount(GstRTSPMountPoints* mounts, const char* path, const std::string& launch)
{
    GstRTSPMediaFactory* factory = gst_rtsp_media_factory_new();
    if (anonymousRole) {
        gst_rtsp_media_factory_add_role(factory, "anonymous", GST_RTSP_PERM_MEDIA_FACTORY_ACCESS, G_TYPE_BOOLEAN, TRUE,
                                        GST_RTSP_PERM_MEDIA_FACTORY_CONSTRUCT, G_TYPE_BOOLEAN, TRUE, nullptr);
    }
    gst_rtsp_media_factory_set_launch(factory, ("( " + launch + " )").c_str());
    gst_rtsp_media_factory_set_protocols(factory, GST_RTSP_LOWER_TRANS_TCP);
    // Every client gets its own pipeline, so each one starts at a key frame.
    gst_rtsp_media_factory_set_shared(factory, FALSE);
    g_signal_connect(factory, "media-configure", G_CALLBACK(onMediaConfigure), nullptr);
    gst_rtsp_mount_points_add_factory(mounts, path, factory);
}

int main(int argc, char** argv)
{
    gst_init(&argc, &argv);
    const char* clip = nullptr;
    const char* tlsCertificate = nullptr;
    const char* address = "127.0.0.1";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--clip") == 0)
            clip = argv[i + 1];
        else if (std::strcmp(argv[i], "--tls-cert") == 0)
            tlsCertificate = argv[i + 1];
        else if (std::strcmp(argv[i], "--address") == 0)
            address = argv[i + 1];
    }

    mainLoop = g_main_loop_new(nullptr, FALSE);
    GstRTSPServer* server = gst_rtsp_server_new();
    gst_rtsp_server_set_address(server, address);
    gst_rtsp_server_set_service(server, "0");
    g_signal_connect(server, "client-connected", G_CALLBACK(onClientConnected), nullptr);

    if (tlsCertificate) {
        GError* error = nullptr;
        GTlsCertificate* certificate = g_tls_certificate_new_from_file(tlsCertificate, &error);
        if (!certificate) {
            std::fprintf(stderr, "cannot load %s: %s\n", tlsCertificate, error->message);
            return 1;
        }
        GstRTSPAuth* auth = gst_rtsp_auth_new();
        gst_rtsp_auth_set_tls_certificate(auth, certificate);
        // Anyone may watch; the test is about the encrypted transport.
        GstRTSPToken* token =
            gst_rtsp_token_new(GST_RTSP_TOKEN_MEDIA_FACTORY_ROLE, G_TYPE_STRING, "anonymous", nullptr);
        gst_rtsp_auth_set_default_token(auth, token);
        gst_rtsp_token_unref(token);
        gst_rtsp_server_set_auth(server, auth);
        anonymousRole = true;
        g_object_unref(auth);
        g_object_unref(certificate);
    }

    GstRTSPMountPoints* mounts = gst_rtsp_server_get_mount_points(server);
    mount(mounts, "/h264", livePicture);
    mount(mounts, "/h264-audio", std::string(livePicture) + " " + liveTone);
    if (clip) {
        if (std::strchr(clip, '"')) {
            std::fprintf(stderr, "clip path must not contain a quote\n");
            return 1;
        }
        mount(mounts, "/clip",
              std::string("filesrc location=\"") + clip +
                  "\" ! matroskademux ! h264parse ! rtph264pay name=pay0 pt=96 config-interval=-1");
    }
    g_object_unref(mounts);

    if (gst_rtsp_server_attach(server, nullptr) == 0) {
        std::fprintf(stderr, "cannot listen on %s\n", address);
        return 1;
    }
    std::printf("PORT %d\n", gst_rtsp_server_get_bound_port(server));
    std::fflush(stdout);

    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_channel_set_encoding(input, nullptr, nullptr);
    // Each command line counts as soon as it arrives.
    g_io_channel_set_buffered(input, FALSE);
    g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), onInput, nullptr);
    g_main_loop_run(mainLoop);
    g_io_channel_unref(input);
    g_object_unref(server);
    g_main_loop_unref(mainLoop);
    return 0;
}

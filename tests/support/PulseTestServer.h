#pragma once
// The tests' hand on a real sound server: loads and unloads modules (each
// test makes its own devices, so that tests running side by side never
// unplug one another's), sets a source's volume from outside, and starts
// private servers of the same kind for the restart tests.
//
// Server tests run only against the private server of
// scripts/pulse-test-server or scripts/pipewire-test-server (scripts/test
// exports its address as PULSE_SERVER): a desktop's own server answers too,
// but tests must not load modules into it. Tests call testServer() first
// and skip without it.

#include "PulseConnection.h"
#include "PulseIntrospection.h"

#include <pulse/introspect.h>

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace ov::test {

// PulseAudio itself, or PipeWire's PulseAudio server (pipewire-pulse),
// which names itself "PulseAudio (on PipeWire 0.3.65)".
enum class SoundServerKind { pulseAudio, pipeWire };

class PulseTestServer {
public:
    // Connects to the default server (libpulse's choice) or to `server`;
    // null when none answers.
    static std::unique_ptr<PulseTestServer> connect(std::optional<std::string> server = std::nullopt)
    {
        PulseConnection::Options options;
        options.server = std::move(server);
        options.clientName = "Orvane tests";
        options.threadName = "test.pulse";
        ov_status status = kOVStatusNoError;
        auto connection = PulseConnection::open(std::move(options), status);
        if (!connection)
            return nullptr;
        auto result = std::make_unique<PulseTestServer>();
        result->connection_ = std::move(connection);
        return result;
    }

    // The default server when it is the private test server; otherwise
    // null with the reason to skip in `whyNot`.
    static std::unique_ptr<PulseTestServer> testServer(std::string& whyNot)
    {
        auto server = connect();
        if (!server) {
            whyNot = "no sound server answers";
            return nullptr;
        }
        if (!server->hasNode("test_usb_microphone") || !server->hasNode("BlackHole2ch_UID")) {
            whyNot = "the sound server is not the private test server of scripts/pulse-test-server or "
                     "scripts/pipewire-test-server";
            return nullptr;
        }
        return server;
    }

    // A name no other test process uses: prefix, pid and a counter.
    static std::string uniqueName(const std::string& prefix)
    {
        static std::atomic<int> counter { 0 };
        return prefix + "_" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
    }

    std::optional<std::uint32_t> loadModule(const std::string& name, const std::string& arguments)
    {
        std::optional<std::uint32_t> index;
        PulseConnection::Lock lock(*connection_);
        auto stored = [](pa_context*, std::uint32_t value, void* userdata) {
            *static_cast<std::optional<std::uint32_t>*>(userdata) = value;
        };
        if (!connection_->wait(
                pa_context_load_module(connection_->context(), name.c_str(), arguments.c_str(), stored, &index)))
            return std::nullopt;
        if (index == PA_INVALID_INDEX)
            return std::nullopt;
        return index;
    }

    bool unloadModule(std::uint32_t index)
    {
        int succeeded = 0;
        PulseConnection::Lock lock(*connection_);
        auto stored = [](pa_context*, int success, void* userdata) { *static_cast<int*>(userdata) = success; };
        return connection_->wait(pa_context_unload_module(connection_->context(), index, stored, &succeeded))
            && succeeded;
    }

    bool hasNode(const std::string& name)
    {
        const auto snapshot = PulseIntrospection::snapshot(*connection_);
        if (!snapshot)
            return false;
        for (const PulseNode& node : snapshot->nodes)
            if (node.name == name)
                return true;
        return false;
    }

    SoundServerKind kind()
    {
        const std::string description = PulseIntrospection::serverDescription(*connection_);
        return description.find("PipeWire") != std::string::npos ? SoundServerKind::pipeWire
                                                                  : SoundServerKind::pulseAudio;
    }

    bool setSourceVolume(const std::string& source, double db)
    {
        return PulseIntrospection::setSourceVolume(*connection_, source, { db }) == kOVStatusNoError;
    }

private:
    std::unique_ptr<PulseConnection> connection_;
};

// A module that is unloaded when the scope ends (if it still is loaded).
class ScopedModule {
public:
    ScopedModule(PulseTestServer& server, std::string name, std::string arguments)
        : server_(server)
        , name_(std::move(name))
        , arguments_(std::move(arguments))
        , index_(server.loadModule(name_, arguments_))
    {
    }
    ~ScopedModule() { unload(); }
    ScopedModule(const ScopedModule&) = delete;
    ScopedModule& operator=(const ScopedModule&) = delete;

    bool loaded() const { return index_.has_value(); }
    bool unload()
    {
        if (!index_)
            return false;
        const bool unloaded = server_.unloadModule(*index_);
        index_.reset();
        return unloaded;
    }
    // The same module with the same arguments again.
    bool reload()
    {
        unload();
        index_ = server_.loadModule(name_, arguments_);
        return index_.has_value();
    }

private:
    PulseTestServer& server_;
    std::string name_;
    std::string arguments_;
    std::optional<std::uint32_t> index_;
};

// A pipe source of the test's own, dressed as a USB microphone, with its
// FIFO in the temporary folder. `primeSeconds`: how far ahead its feeder
// writes (PipeFeeder): 50 ms on PipeWire, whose pipe source reads on the
// graph's clock, more than a loaded machine delays the feeder's thread.
struct TestMicrophone {
    TestMicrophone(PulseTestServer& server, int rate)
        : primeSeconds(server.kind() == SoundServerKind::pipeWire ? 0.05 : 0.0)
        , name(PulseTestServer::uniqueName("test_mic"))
        , fifo((std::filesystem::temp_directory_path() / (name + ".fifo")).string())
        , module(server, "module-pipe-source",
              "source_name=" + name + " file=" + fifo + " format=float32le rate=" + std::to_string(rate)
                  + " channels=1 source_properties='device.description=TestMicrophone device.bus=usb "
                    "device.form_factor=microphone'")
    {
    }
    double primeSeconds;
    std::string name;
    std::string fifo;
    ScopedModule module;
};

// A null sink of the test's own: a loopback device.
struct TestLoopback {
    explicit TestLoopback(PulseTestServer& server)
        : name(PulseTestServer::uniqueName("test_loop"))
        , module(server, "module-null-sink",
              "sink_name=" + name
                  + " format=float32le rate=48000 channels=2 sink_properties=device.description=TestLoopback")
    {
    }
    std::string name;
    ScopedModule module;
};

// A private server of scripts/pulse-test-server or
// scripts/pipewire-test-server in a folder of its own.
class PrivatePulseServer {
public:
    explicit PrivatePulseServer(SoundServerKind kind = SoundServerKind::pulseAudio)
        : kind_(kind)
    {
        char pattern[] = "/tmp/orvane-pulse-XXXXXX";
        if (::mkdtemp(pattern))
            folder_ = pattern;
    }
    ~PrivatePulseServer()
    {
        if (folder_.empty())
            return;
        stop();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    PrivatePulseServer(const PrivatePulseServer&) = delete;
    PrivatePulseServer& operator=(const PrivatePulseServer&) = delete;

    bool start() { return !folder_.empty() && run("start") == 0; }
    bool stop() { return !folder_.empty() && run("stop") == 0; }
    // The socket each script prints as the server's address.
    std::string address() const
    {
        return "unix:" + folder_ + (kind_ == SoundServerKind::pipeWire ? "/runtime/pulse/native" : "/runtime/native");
    }

private:
    int run(const std::string& command) const
    {
        const char* script = kind_ == SoundServerKind::pipeWire ? "pipewire-test-server" : "pulse-test-server";
        const std::string line
            = "'" ORVANE_SOURCE_DIR "/scripts/" + std::string(script) + "' " + command + " '" + folder_ + "' > /dev/null";
        return std::system(line.c_str());
    }

    SoundServerKind kind_;
    std::string folder_;
};

} // namespace ov::test

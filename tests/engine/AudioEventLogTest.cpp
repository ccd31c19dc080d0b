/*
 * Checks the diagnostic log from the single JSON line up to the choice of where the file lies. A
 * record is queued by the caller and written later, so the tests call flush(), or destroy the log,
 * before they read the file back. The cases cover the fields and their cuts, rotation, failing and
 * hostile paths, and several writing threads. The location tests call sharedLocation() on folder
 * trees built for them and write no records.
 */
#include "AudioEventLog.h"

#include "AppIdentity.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace ov {
namespace {

namespace fs = std::filesystem;

class AudioEventLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep runs at the same time apart; remove_all then
        // clears what an earlier run with the same id may have left.
        dir_ = fs::temp_directory_path() / ("orvane-eventlog-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::permissions(dir_, fs::perms::owner_all); // whatever the umask: the log trusts only private folders
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A missing file gives an empty vector, and a last line without a newline still counts as a
    // line.
    static std::vector<std::string> lines(const fs::path& file)
    {
        std::ifstream in(file);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }

    fs::path dir_;
};

TEST_F(AudioEventLogTest, LineHasSortedStringKeysAndTheLogsOwnFields)
{
    // The folder "sub" does not exist: the log has to create it before its first write.
    const auto file = dir_ / "sub" / "audio-events.jsonl";
    AudioEventLog log(file, AudioEventLog::sharedMaxBytes);
    // The caller's "pid" and "event" collide with fields of the log; the checks below expect the
    // log's own values to win.
    log.record("ROUTE_STARTED", {{"zeta", "last"}, {"alpha", "a/b \"q\"\n"}, {"pid", "spoofed"}, {"event", "x"}});
    log.flush();

    const auto got = lines(file);
    ASSERT_EQ(got.size(), 1u);
    const auto& line = got[0];
    // Looks at the raw text, because parsing would hide that the slash is written escaped.
    EXPECT_NE(line.find(R"("alpha":"a\/b \"q\"\n")"), std::string::npos) << line;

    const auto json = nlohmann::json::parse(line);
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) {
        keys.push_back(key);
        EXPECT_TRUE(value.is_string()) << key;
    }
    // The caller's two remaining keys and the five of the log: build, event, pid, time and uptime.
    EXPECT_EQ(keys, (std::vector<std::string>{"alpha", "build", "event", "pid", "time", "uptime", "zeta"}));
    EXPECT_EQ(json["event"], "ROUTE_STARTED");
    EXPECT_EQ(json["pid"], std::to_string(::getpid()));
    EXPECT_EQ(json["alpha"], "a/b \"q\"\n");
    const std::string time = json["time"];
    // Ten characters of date, the T, eight of time and the Z make 20.
    ASSERT_EQ(time.size(), 20u) << time;
    EXPECT_EQ(time[10], 'T');
    EXPECT_EQ(time.back(), 'Z');
    EXPECT_GT(std::stod(json["uptime"].get<std::string>()), 0.0);
    EXPECT_EQ(json["build"], "test"); // the test program runs outside a bundle

    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type bits, leaving the permissions: the owner may read and write,
    // others nothing.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(AudioEventLogCutTest, CutsCountUserVisibleCharacters)
{
    struct Case {
        std::string text;
        std::size_t limit;
        std::string expected;
    };
    const std::string accented = "e\xCC\x81"; // e + combining acute
    const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"; // regional indicators D E
    // One visible character in three code points and 11 bytes: 4 for each person and 3 for the
    // joiner.
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9"; // man ZWJ woman
    std::string accented600, accented512;
    for (int i = 0; i < 600; ++i)
        accented600 += accented;
    for (int i = 0; i < 512; ++i)
        accented512 += accented;
    // The limit counts visible characters and also allows at most four bytes for each. "abcd" and
    // one flag at limit 5 take 4 + 8 = 12 of 20 bytes, so the flag stays whole. A flag alone at
    // limit 1 has 8 bytes for 4, and only its first half fits. The literal "\xFF" is kept apart
    // from "ab" because a hex escape would swallow those letters as further digits.
    const Case cases[] = {
        {std::string(600, 'a'), 512, std::string(512, 'a')},
        {std::string(100, 'E'), 80, std::string(80, 'E')},
        {"short", 512, "short"},
        {accented600, 512, accented512},
        {"abcd" + flag + flag, 5, "abcd" + flag},
        {"abc" + family + "x", 4, "abc" + family},
        // At most four bytes a kept character: a long cluster is cut
        // between two of its code points.
        {flag + flag, 1, flag.substr(0, 4)},
        {"ab\r\ncd", 3, "ab\r\n"},
        {"\xFF" "ab", 2, "\xEF\xBF\xBD" "a"}, // an invalid byte is one replacement character
        {"\xE2\x82", 5, "\xEF\xBF\xBD\xEF\xBF\xBD"},       // a truncated sequence never leaks raw bytes
    };
    for (const auto& c : cases)
        EXPECT_EQ(AudioEventLog::cut(c.text, c.limit), c.expected) << c.text.substr(0, 20);
}

TEST_F(AudioEventLogTest, RecordCutsValuesAndEventName)
{
    const auto file = dir_ / "log.jsonl";
    AudioEventLog log(file, AudioEventLog::sharedMaxBytes);
    // Three lengths, three rules: the event name goes from 100 to 80 characters and the value from
    // 600 to 512, while the key keeps all 600.
    log.record(std::string(100, 'E'), {{std::string(600, 'k'), std::string(600, 'v')}});
    log.flush();
    const auto json = nlohmann::json::parse(lines(file).at(0));
    EXPECT_EQ(json["event"], std::string(80, 'E'));
    EXPECT_EQ(json[std::string(600, 'k')], std::string(512, 'v')); // keys are not cut
}

TEST_F(AudioEventLogTest, RotatesIntoOnePreviousFile)
{
    const auto file = dir_ / "log.jsonl";
    auto previous = file;
    // Appends to the file name without a separator, giving log.jsonl.previous next to the log.
    previous += ".previous";
    {
        std::ofstream(previous) << "older\n";
        // With the newline the file has 131072 bytes, enough to rotate at the next record. Both
        // streams are temporaries that close at the end of their statement, so the bytes are on
        // disk before the log opens.
        std::ofstream(file) << std::string(131071, 'x') << '\n';
    }
    AudioEventLog log(file, AudioEventLog::sharedMaxBytes);
    log.record("AFTER_ROTATION", {});
    log.flush();

    // The older previous file held 6 bytes; the size shows that the rotated log replaced it and
    // was not appended to it.
    EXPECT_EQ(fs::file_size(previous), 131072u);
    const auto current = lines(file);
    ASSERT_EQ(current.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(current[0])["event"], "AFTER_ROTATION");

    // Below the limit nothing rotates: the size test runs before the append.
    log.record("SECOND", {});
    log.flush();
    EXPECT_EQ(lines(file).size(), 2u);
    EXPECT_EQ(fs::file_size(previous), 131072u);
}

TEST_F(AudioEventLogTest, UnwritableFolderNeverReachesTheCallerAndLaterRecordsRetry)
{
    // A regular file stands where the folder should be, so the folder cannot be created and both
    // records are lost.
    const auto blocker = dir_ / "blocker";
    std::ofstream(blocker) << "a file where the folder should be";
    const auto file = blocker / "log.jsonl";
    AudioEventLog log(file, AudioEventLog::sharedMaxBytes);
    log.record("LOST", {});
    log.record("LOST_TOO", {});
    log.flush();
    EXPECT_FALSE(fs::exists(file));

    fs::remove(blocker);
    log.record("KEPT", {});
    log.flush();
    const auto got = lines(file);
    // One line only: records that failed are dropped, not kept for later, but the failure does not
    // stop the log from trying again.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(got[0])["event"], "KEPT");
}

TEST_F(AudioEventLogTest, CorruptExistingFileIsAppendedTo)
{
    const auto file = dir_ / "log.jsonl";
    // The explicit length of 9 is needed because the text starts with a zero byte, which would
    // otherwise end it at once. There is no newline, so the next record continues the same line.
    std::ofstream(file, std::ios::binary) << std::string("\x00\xFF{broken", 9);
    AudioEventLog log(file, AudioEventLog::sharedMaxBytes);
    log.record("NEXT", {});
    log.flush();
    const auto got = lines(file);
    ASSERT_EQ(got.size(), 1u); // the broken bytes and the new record share the first line
    EXPECT_NE(got[0].find("\"NEXT\""), std::string::npos);
}

TEST_F(AudioEventLogTest, ConcurrentWritersNeverBreakALineAndQueuedRecordsSurviveDestruction)
{
    const auto file = dir_ / "log.jsonl";
    constexpr int perThread = 300;
    {
        // The 600 payloads alone make 120,000 bytes, and the other fields come on top. The large
        // limit keeps a rotation from moving part of the lines into another file.
        AudioEventLog log(file, 1u << 30);
        auto writer = [&](const std::string& name) {
            for (int i = 0; i < perThread; ++i)
                log.record(name, {{"index", std::to_string(i)}, {"payload", std::string(200, 'p')}});
        };
        std::thread a(writer, "A"), b(writer, "B");
        // Both threads must end before the log goes out of scope, since they call it through a
        // reference.
        a.join();
        b.join();
        // No flush: destruction must write what is still queued.
    }
    const auto got = lines(file);
    ASSERT_EQ(got.size(), 2u * perThread);
    // The two threads may mix in the file, so each has its own counter: every line must carry the
    // next index of its own writer.
    int nextA = 0, nextB = 0;
    for (const auto& line : got) {
        const auto json = nlohmann::json::parse(line);
        const int index = std::stoi(json["index"].get<std::string>());
        int& next = json["event"] == "A" ? nextA : nextB;
        EXPECT_EQ(index, next++); // one thread's records keep their order
    }
}

TEST_F(AudioEventLogTest, SharedLocationFollowsIdentifierAndProjectFolder)
{
    // These two files mark a folder as the project; they are empty, so it is their presence that
    // counts.
    auto makeProject = [](const fs::path& root) {
        fs::create_directories(root);
        std::ofstream(root / "CMakeLists.txt") << "";
        std::ofstream(root / "AGENTS.md") << "";
    };
    const auto near = dir_ / "near";
    makeProject(near);
    const auto nearBundle = near / "build" / "out" / "Orvane.app"; // three levels down
    fs::create_directories(nearBundle);

    // Laid out like the near project except for the depth, so only the distance can explain why it
    // is not found.
    const auto far = dir_ / "far";
    makeProject(far);
    auto farBundle = far;
    for (int i = 0; i < 7; ++i)
        farBundle /= "d" + std::to_string(i);
    farBundle /= "Orvane.app"; // the project folder is eight levels up
    fs::create_directories(farBundle);
    for (const auto& folder : { near, near / "build", far })
        fs::permissions(folder, fs::perms::owner_all); // trusted whatever the umask

    // A null id leaves the key out altogether, which is a different case from an identifier that
    // is not accepted.
    auto identity = [](const fs::path& bundle, const char* id) {
        AppIdentity identity;
        identity.bundlePath = bundle;
        if (id)
            identity.info["CFBundleIdentifier"] = id;
        return identity;
    };
    const auto home = dir_ / "home";
    // A location pairs the log file with the folder it lies under. The home folder is never
    // created here, so the choice does not depend on its existence.
    const AudioEventLog::Location inHome { home / ".local" / "share" / "Orvane" / "audio-events.jsonl", home };

    // The near project gets its own build/diagnostics folder, the far one falls back to the home
    // folder, and another or a missing identifier means no log even inside a project.
    EXPECT_EQ(AudioEventLog::sharedLocation(identity(nearBundle, "com.orvane.prototype"), home),
              (AudioEventLog::Location { near / "build" / "diagnostics" / "audio-events.jsonl", near }));
    EXPECT_EQ(AudioEventLog::sharedLocation(identity(farBundle, "com.orvane.prototype"), home), inHome);
    EXPECT_EQ(AudioEventLog::sharedLocation(identity(nearBundle, "com.orvane.ui-preview"), home), std::nullopt);
    EXPECT_EQ(AudioEventLog::sharedLocation(identity(nearBundle, nullptr), home), std::nullopt);
    // Without a home folder nothing is recorded: no shared temporary folder.
    EXPECT_EQ(AudioEventLog::sharedLocation(identity(farBundle, "com.orvane.prototype"), std::nullopt), std::nullopt);
}

// A project folder that another user can change (a shared one such as the
// temporary folder, or a "build" folder left open to everyone) is not
// trusted: the search goes on upwards and ends in the home folder.
TEST_F(AudioEventLogTest, SharedLocationSkipsProjectFoldersOthersCanChange)
{
    const auto project = dir_ / "project";
    const auto bundle = project / "build" / "Orvane.app";
    fs::create_directories(bundle);
    std::ofstream(project / "CMakeLists.txt") << "";
    std::ofstream(project / "AGENTS.md") << "";
    AppIdentity identity;
    identity.bundlePath = bundle;
    identity.info["CFBundleIdentifier"] = "com.orvane.prototype";
    const auto home = dir_ / "home";
    const auto inProject = AudioEventLog::Location { project / "build" / "diagnostics" / "audio-events.jsonl", project };

    struct Case {
        const char* what;
        fs::path folder;
        fs::perms mode;
        bool trusted;
    };
    // Write access for the group or for others spoils the trust, on the project folder as well as
    // on its build folder. Read access does not, as the last row shows.
    const Case cases[] = {
        { "private project", project, fs::perms::owner_all, true },
        { "project writable by others", project, fs::perms::all, false },
        { "project writable by its group", project, fs::perms::owner_all | fs::perms::group_all, false },
        { "build folder writable by others", project / "build", fs::perms::all, false },
        { "project readable by others", project, fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec,
          true },
    };
    for (const Case& c : cases) {
        // Both folders are reset first, because the mode of the previous row is still in place.
        fs::permissions(project, fs::perms::owner_all);
        fs::permissions(project / "build", fs::perms::owner_all);
        fs::permissions(c.folder, c.mode);
        const auto got = AudioEventLog::sharedLocation(identity, home);
        // An untrusted project does not end in nullopt: there is still a location, just not the
        // one in the project.
        ASSERT_TRUE(got.has_value()) << c.what;
        EXPECT_EQ(got->file == inProject.file, c.trusted) << c.what << ": " << got->file;
    }
    // Private again, so that in the last check only the link can cause the refusal.
    fs::permissions(project, fs::perms::owner_all);
    fs::permissions(project / "build", fs::perms::owner_all);

    // A link in place of the diagnostics folder is not followed either.
    const auto elsewhere = dir_ / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, project / "build" / "diagnostics");
    EXPECT_NE(AudioEventLog::sharedLocation(identity, home)->file, inProject.file);
}

// Whatever another user put where the log goes, no record reaches it and
// the queue never blocks. Each case plants something at the log's path or
// around it; the record is dropped.
TEST_F(AudioEventLogTest, NeverWritesThroughWhatOthersCanControl)
{
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* what;
        // Receives the log's folder, the log's path and a file beside them whose content must stay
        // as it is.
        std::function<void(const fs::path& folder, const fs::path& file, const fs::path& target)> plant;
        bool needsRoot;
    };
    // Links and hard links would lead a write into the target file. Opening a FIFO for writing
    // normally waits for a reader, so that row also tests that the queue does not hang. The rows
    // about folders leave the file name free and make the folder itself untrustworthy.
    const Case cases[] = {
        { "a link at the log's name",
          [](const fs::path&, const fs::path& file, const fs::path& target) { fs::create_symlink(target, file); },
          false },
        { "a hard link at the log's name",
          [](const fs::path&, const fs::path& file, const fs::path& target) { fs::create_hard_link(target, file); },
          false },
        { "a FIFO at the log's name",
          [](const fs::path&, const fs::path& file, const fs::path&) { ASSERT_EQ(::mkfifo(file.c_str(), 0666), 0); },
          false },
        { "a folder at the log's name",
          [](const fs::path&, const fs::path& file, const fs::path&) { fs::create_directory(file); }, false },
        { "a log folder everyone can write to",
          [](const fs::path& folder, const fs::path&, const fs::path&) { fs::permissions(folder, fs::perms::all); },
          false },
        { "a log folder that is a link",
          [](const fs::path& folder, const fs::path&, const fs::path& target) {
              // The folder is still empty and can be removed; the link then leads to the folder
              // that holds the target file.
              fs::remove(folder);
              fs::create_directory_symlink(target.parent_path(), folder);
          },
          false },
        { "a pre-made file of another user, open to all",
          [](const fs::path&, const fs::path& file, const fs::path&) {
              std::ofstream(file) << "";
              fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read
                                        | fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
              ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
          },
          true },
        { "a log folder of another user",
          [](const fs::path& folder, const fs::path&, const fs::path&) {
              ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
          },
          true },
    };
    int index = 0;
    for (const Case& c : cases) {
        if (c.needsRoot && !root)
            continue; // changing a file's owner needs root
        // Each case has its own tree, so nothing planted by one row is left in the way of the
        // next.
        const auto base = dir_ / ("case" + std::to_string(index++));
        const auto folder = base / "diagnostics";
        const auto file = folder / "audio-events.jsonl";
        const auto target = base / "theirs" / "target.txt";
        fs::create_directories(folder);
        fs::create_directories(target.parent_path());
        std::ofstream(target) << "theirs\n";
        c.plant(folder, file, target);

        {
            AudioEventLog log(file, AudioEventLog::sharedMaxBytes, base);
            log.record("SECRET", { { "uid", "abc" } });
            log.flush(); // returns: a FIFO does not block the queue
        }
        // The target still holds its single line, so nothing was written through a link of either
        // kind.
        EXPECT_EQ(lines(target), (std::vector<std::string> { "theirs" })) << c.what;
        std::error_code ec;
        // symlink_status does not follow a link at the log's name, and the test for a regular file
        // also keeps lines() from opening the FIFO, which would block. A missing file is skipped
        // too: dropping the record is what the test expects.
        if (fs::is_regular_file(fs::symlink_status(file, ec))) {
            for (const auto& line : lines(file))
                EXPECT_EQ(line.find("SECRET"), std::string::npos) << c.what;
        }
    }
}

TEST_F(AudioEventLogTest, FoldersTheLogMakesArePrivate)
{
    const auto file = dir_ / "build" / "diagnostics" / "audio-events.jsonl";
    // The third argument is the existing folder; the two levels below it are missing and made by
    // the log.
    AudioEventLog log(file, AudioEventLog::sharedMaxBytes, dir_);
    log.record("FIRST", {});
    log.flush();
    ASSERT_EQ(lines(file).size(), 1u);
    for (const auto& folder : { dir_ / "build", dir_ / "build" / "diagnostics" }) {
        struct stat info {};
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        // Both new folders are checked, since the outer one is made on the way to the inner one
        // and needs the same closed permissions.
        EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
    }
}

// A value of one letter and 100,000 combining accents is one character:
// cut by characters alone it would stay 200,001 bytes and one record would
// outgrow the rotation size.
TEST_F(AudioEventLogTest, CutsAreBoundedInBytes)
{
    std::string accents = "a";
    for (int i = 0; i < 100000; ++i)
        accents += "\xCC\x81";
    const std::string cut = AudioEventLog::cut(accents, 512);
    // The budget is 4 * 512 = 2048 bytes. The letter takes 1 and each accent 2, so a cut between
    // code points has an odd size, at most 2047.
    EXPECT_LE(cut.size(), 4u * 512);
    EXPECT_EQ(cut.size() % 2, 1u) << "cut between two code points, never inside one";
    EXPECT_EQ(cut.substr(0, 3), "a\xCC\x81");

    const auto file = dir_ / "log.jsonl";
    AudioEventLog log(file, AudioEventLog::sharedMaxBytes);
    log.record(accents, { { "name", accents }, { "other", accents } });
    log.flush();
    // The event name is cut to at most 80 * 4 = 320 bytes and each value to 2048, together 4416.
    // That leaves ample room for the keys and the log's own fields below 8192.
    EXPECT_LT(fs::file_size(file), 8192u);
    EXPECT_TRUE(nlohmann::json::accept(lines(file).at(0)));
}

} // namespace
} // namespace ov

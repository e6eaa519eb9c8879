// The confined child run, the syntax check and the interpreter probe against the real python3.
#include "common/child_process.hpp"
#include "common/crypto.hpp"
#include "common/unicode_text.hpp"
#include "fakes/fake_http_server.hpp"
#include "python_test_support.hpp"
#include "support/kb_command_test.hpp"

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include <stdlib.h>
#include <sys/stat.h>

namespace varnoth::testing {
namespace {

// Exercises real child processes on two levels: run_child directly, for its deadline, output cap
// and start failure, and then the dispatcher commands that check syntax, probe interpreters,
// create virtual environments and install packages. The command tests share a fixture with a
// temporary folder of its own, which also shows whether a check left files behind. The package
// tests chain their steps: the interpreter of a freshly created environment is handed to the
// install command, and the last test imports the installed module with it. Tests that need python3
// skip when it is absent.
TEST(ChildRun, DeadlineKillsTheWholeGroupIncludingAGrandchildIgnoringTerm) {
    if (!have_python()) GTEST_SKIP() << "no " << kPython;
    // Both processes ignore TERM, so only a signal that cannot be ignored ends them. The print is
    // flushed because Python buffers output to a pipe, and the group id would otherwise be lost
    // when the process is killed.
    const char* script = R"py(import os, signal, sys, time
signal.signal(signal.SIGTERM, signal.SIG_IGN)
if os.fork() == 0:
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
    time.sleep(60)
    sys.exit(0)
print(os.getpgrp(), flush=True)
time.sleep(60)
)py";
    // The deadline must outlast the interpreter's start and the fork, or there is no group id to
    // check: 800 ms was not enough on a busy core. The script itself would run for a minute.
    const auto started = std::chrono::steady_clock::now();
    const ChildOutcome ran = run_child(kPython, {"-c", script}, {}, ChildLimits{std::chrono::seconds(5)});
    // Ten seconds lies between the 5 s deadline and the 60 s sleeps, so passing means run_child
    // waited for neither sleep to end.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_TRUE(ran.timed_out);
    EXPECT_FALSE(ran.exit_code);
    ASSERT_FALSE(ran.out.empty()) << "the code never ran: " << ran.err;
    // The assertion above must come first, since std::stol throws on empty text. It stops at the
    // newline after the number.
    const pid_t group = static_cast<pid_t>(std::stol(ran.out));
    // The grandchild is reparented, not ours to reap: give the kernel a moment to remove it.
    for (int i = 0; i < 500 && group_alive(group); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(group_alive(group));
}

TEST(ChildRun, OutputIsCappedAndStdinIsEmpty) {
    if (!have_python()) GTEST_SKIP() << "no " << kPython;
    // The child writes about 10 MB against a cap of 1 MiB (1 << 20 bytes). Exit code 0 without a
    // time-out shows that reaching the cap neither blocks the child on a full pipe nor ends it
    // early.
    const ChildOutcome ran =
        run_child(kPython, {"-c", "import sys; print(repr(sys.stdin.read())); sys.stdout.write('x' * 10_000_000)"}, {},
                  ChildLimits{std::chrono::seconds(20), 1 << 20});
    EXPECT_EQ(ran.exit_code, 0);
    EXPECT_FALSE(ran.timed_out);
    EXPECT_EQ(ran.out.size(), std::size_t{1} << 20);
    EXPECT_TRUE(ran.out_truncated);
    // Two quotes are the repr of an empty string, so reading stdin met its end at once. Finding
    // them at the front also shows that the cap keeps the start of the output and drops the rest.
    EXPECT_TRUE(ran.out.starts_with("''\n"));
    EXPECT_FALSE(ran.err_truncated);
}

TEST(ChildRun, AMissingProgramFailsToStart) {
    // A program that cannot be started throws, so a returned ChildOutcome means that a child did
    // run.
    EXPECT_THROW(run_child("/nonexistent/varnoth-python", {}, {}, ChildLimits{}), Error);
}

// ---- Through the dispatcher

class PythonChecks : public KbCommandTest {
protected:
    // Tells whether a check cleaned up after itself, so it is useful only before a test puts files
    // of its own into the folder.
    bool tmp_empty() const { return std::filesystem::is_empty(tmp_.path()); }
    // Goes through ok() even for broken code: a syntax error is an ordinary answer with "ok"
    // false, not a failed command.
    static Json syntax(const std::string& language, const std::string& code) {
        return ok("validate_code_syntax", {{"request", {{"language", language}, {"code", code}}}});
    }

    // Must stay above tmpdir_, which takes its path on construction. Members are destroyed in
    // reverse order, so tmpdir_ ends before the folder does.
    TempDir tmp_;
    ScopedTmpdir tmpdir_{tmp_.path()};
};

TEST_F(PythonChecks, PythonSyntaxErrorsComeBackWithTheirPosition) {
    if (!have_python()) GTEST_SKIP() << "no " << kPython;
    const Json bad = syntax("  Python ", "a = 1\nb = 2\nc = (1,\n");
    EXPECT_FALSE(bad["ok"].get<bool>());
    // The parenthesis opened on the third line is never closed, and the error points there. The
    // language "  Python " is accepted too, so case and outer spaces do not matter.
    EXPECT_EQ(bad["line"], 3);
    EXPECT_TRUE(bad["column"].is_number_integer());
    EXPECT_TRUE(bad["message"].is_string());
    EXPECT_TRUE(tmp_empty());

    // Comparing the dumped text fixes the key order and requires the unused fields to be present
    // as null, not left out.
    EXPECT_EQ(syntax("python", "import os\nprint(os.getcwd())\n").dump(),
              R"({"ok":true,"message":null,"line":null,"column":null})");
    EXPECT_TRUE(tmp_empty());
    // Compiled, never run: a snippet that would write a file leaves nothing behind.
    const std::string target = (tmp_.path() / "written_by_check").string();
    // Dumping the path as JSON quotes and escapes it, which gives a string literal for the
    // snippet.
    EXPECT_TRUE(syntax("python", "open(" + Json(target).dump() + ", 'w').write('x')\n")["ok"].get<bool>());
    EXPECT_TRUE(tmp_empty());
}

TEST_F(PythonChecks, SqlIsParsedInProcessAndBlankCodeNeedsNoLanguage) {
    // Blank code is answered before the language is looked at, otherwise "cobol" would be refused
    // as unsupported.
    EXPECT_EQ(syntax("cobol", " \n\t").dump(), R"({"ok":true,"message":null,"line":null,"column":null})");
    EXPECT_TRUE(syntax("SQL", "SELECT 1; SELECT 2")["ok"].get<bool>());
    const Json bad = syntax("sql", "SELEC 1");
    EXPECT_FALSE(bad["ok"].get<bool>());
    EXPECT_TRUE(bad["message"].is_string());
    // SQL errors carry a message but no position, so a reader of the result must accept null here.
    EXPECT_TRUE(bad["line"].is_null());
    EXPECT_TRUE(bad["column"].is_null());
    // "py" is no alias for "python". The error quotes the name after trimming and lowercasing: "
    // PY " becomes "py".
    EXPECT_EQ(error("validate_code_syntax", {{"request", {{"language", " PY "}, {"code", "x = 1"}}}}),
              "Unsupported language for syntax validation: py");
}

TEST_F(PythonChecks, ProbeFindsTheFirstPythonThreeThatAnswers) {
    if (!have_python()) GTEST_SKIP() << "no " << kPython;
    const Json blank = ok("validate_python_runtime", {{"request", {{"python_executable", "   "}}}});
    EXPECT_TRUE(blank["ok"].get<bool>());
    // A blank choice counts as none and falls back to python3. The answer gives the name that was
    // tried, not a resolved path.
    EXPECT_EQ(blank["executable"], "python3");
    EXPECT_TRUE(blank["version"].get<std::string>().starts_with("Python 3.")) << blank;
    EXPECT_TRUE(blank["message"].is_null());

    // A working choice is reported exactly as given, while a path that does not exist is passed
    // over without an error.
    EXPECT_EQ(ok("validate_python_runtime", {{"request", {{"python_executable", kPython}}}})["executable"], kPython);
    EXPECT_EQ(ok("validate_python_runtime", {{"request", {{"python_executable", "/nonexistent/py"}}}})["executable"],
              "python3");

    // An executable that answers --version with something else is not used, even with exit 0.
    const auto fake = tmp_.path() / "fake-python";
    // The temporary stream closes at the end of this statement. The script must be complete and no
    // longer open for writing before it is executed.
    std::ofstream(fake) << "#!/bin/sh\necho 'Python 2.7.18' >&2\nexit 0\n";
    ::chmod(fake.c_str(), 0700);
    EXPECT_EQ(ok("validate_python_runtime", {{"request", {{"python_executable", fake.string()}}}})["executable"],
              "python3");
    // A number where a string belongs fails while the arguments are decoded, so this is a command
    // error and no fallback takes place. Comparing rfind from position 0 with 0 is a prefix test.
    EXPECT_EQ(error("validate_python_runtime", {{"request", {{"python_executable", 3}}}}).rfind("invalid args `request`", 0), 0u);
}

// ---- Virtual environments and packages

using PythonEnv = PythonChecks;

TEST_F(PythonEnv, BlankPathsAndPackageListsAreRefusedBeforeAnythingRuns) {
    EXPECT_EQ(error("create_python_venv", {{"request", {{"venv_path", "  \n"}}}}), "venv_path is required");
    // Blank entries are dropped first, and it is the empty list left over that is refused.
    EXPECT_EQ(error("install_python_packages", {{"request", {{"packages", {"", "  "}}}}}), "No packages provided.");
    // pip would read these as options, files or downloads.
    for (const char* hostile : {"-r/etc/passwd", "--index-url=http://127.0.0.1:1/", "../pkg", "./pkg.whl",
                                "/tmp/x.whl", "https://example.invalid/x.whl", "pkg @ file:///tmp/x", "a;b"}) {
        // "pandas" alone would be acceptable, so this also shows that one bad entry refuses the
        // whole list.
        const std::string text =
            error("install_python_packages", {{"request", {{"packages", {"pandas", hostile}}}}});
        EXPECT_TRUE(text.starts_with("Not a package requirement: ")) << hostile << ": " << text;
    }
    EXPECT_TRUE(tmp_empty());
}

TEST_F(PythonEnv, VenvIsCreatedAndItsPipRunsWithoutTheNetwork) {
    if (!have_python()) GTEST_SKIP() << "no " << kPython;
    const std::string path = (tmp_.path() / "env").string();
    const Json venv = ok("create_python_venv", {{"request", {{"venv_path", "  " + path + " "}, {"base_python", kPython}}}});
    // Some systems ship python3 without working venv support, so a failure here skips the test.
    // The message checks below expect the path without its outer spaces.
    if (!venv["ok"].get<bool>()) GTEST_SKIP() << "python3 -m venv unavailable: " << venv["message"];
    EXPECT_EQ(venv["message"], "Created virtual environment at " + path);
    EXPECT_EQ(venv["python_executable"], path + "/bin/python");
    ASSERT_TRUE(std::filesystem::exists(path + "/bin/python"));
    if (!std::filesystem::exists(path + "/bin/pip")) GTEST_SKIP() << "venv without pip";

    // No index: pip fails at once, and that is an answer with its output, not a command error.
    ::setenv("PIP_NO_INDEX", "1", 1);
    // pip inherits the variable from this process's environment, so it is set just before the call
    // and removed right after, to keep it from later tests.
    const Json run = ok("install_python_packages",
                        {{"request", {{"packages", {" varnoth-missing-package ==1.0 "}}, {"python_executable", path + "/bin/python"}}}});
    ::unsetenv("PIP_NO_INDEX");
    EXPECT_FALSE(run["ok"].get<bool>());
    EXPECT_EQ(run["message"], "pip install failed. See logs.");
    // The requirement loses its outer spaces but keeps the inner one. "--" ends pip's options, so
    // what follows can only be read as a requirement, and "--only-binary :all:" keeps pip from
    // building source packages, which would run their build code.
    EXPECT_EQ(run["command"], path + "/bin/python -m pip install --no-input --only-binary :all: -- varnoth-missing-package ==1.0");
    EXPECT_FALSE(run["stderr"].get<std::string>().empty());

    // A requested interpreter that is not Python 3 is passed over.
    const auto fake = tmp_.path() / "fake-python";
    std::ofstream(fake) << "#!/bin/sh\necho 'Python 2.7.18'\nexit 0\n";
    ::chmod(fake.c_str(), 0700);
    const Json fallback =
        ok("create_python_venv", {{"request", {{"venv_path", (tmp_.path() / "env2").string()}, {"base_python", fake.string()}}}});
    EXPECT_TRUE(fallback["ok"].get<bool>()) << fallback;
}

// Writes a one-module wheel into argv[1] and prints its file name.
constexpr const char* kWheelBuilder = R"py(import base64, hashlib, os, sys, zipfile
info = "varnoth_demo-1.0.dist-info/"
files = {
    "varnoth_demo/__init__.py": b"VALUE = 42\n",
    info + "METADATA": b"Metadata-Version: 2.1\nName: varnoth-demo\nVersion: 1.0\n",
    info + "WHEEL": b"Wheel-Version: 1.0\nGenerator: test\nRoot-Is-Purelib: true\nTag: py3-none-any\n",
}
record = []
for path, data in files.items():
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    record.append("%s,sha256=%s,%d" % (path, digest, len(data)))
record.append(info + "RECORD,,")
files[info + "RECORD"] = ("\n".join(record) + "\n").encode()
name = "varnoth_demo-1.0-py3-none-any.whl"
with zipfile.ZipFile(os.path.join(sys.argv[1], name), "w") as wheel:
    for path, data in files.items():
        wheel.writestr(path, data)
print(name)
)py";

TEST_F(PythonEnv, PackagesInstallFromTheIndexInPipsOwnConfiguration) {
    if (!have_python()) GTEST_SKIP() << "no " << kPython;
    const std::string venv_path = (tmp_.path() / "env").string();
    const Json venv = ok("create_python_venv", {{"request", {{"venv_path", venv_path}, {"base_python", kPython}}}});
    if (!venv["ok"].get<bool>() || !std::filesystem::exists(venv_path + "/bin/pip"))
        GTEST_SKIP() << "python3 -m venv with pip unavailable: " << venv["message"];

    // A wheel built now, served by a loopback simple index.
    const ChildOutcome built = run_child(kPython, {"-c", kWheelBuilder, tmp_.path().string()}, {}, ChildLimits{});
    ASSERT_EQ(built.exit_code, 0) << built.err;
    // Python's print ends the name with a newline, which must go before the name is used in a path
    // and in the routes.
    const std::string wheel_name(text::trim(built.out));
    std::ifstream wheel_file(tmp_.path() / wheel_name, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string wheel((std::istreambuf_iterator<char>(wheel_file)), std::istreambuf_iterator<char>());
    fakes::FakeHttpServer index;
    // The handlers hold wheel and wheel_name by reference. Both are declared before the server, so
    // they outlive it. The route uses the normalised project name with a hyphen, as pip asks for
    // it, while the file name has an underscore.
    index.server().Get("/simple/varnoth-demo/", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body><a href=\"/files/" + wheel_name + "#sha256=" + crypto::sha256_hex(wheel) + "\">" +
                            wheel_name + "</a></body></html>",
                        "text/html");
    });
    index.server().Get("/files/" + wheel_name, [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(wheel, "application/octet-stream");
    });
    // Started once both routes are in place, so pip cannot meet a half-built index.
    index.start();

    // pip reads the index from its own configuration; the command adds no option of its own for it.
    const auto config = tmp_.path() / "pip.conf";
    std::ofstream(config) << "[global]\nindex-url = " << index.base_url() << "/simple/\ndisable-pip-version-check = true\n";
    ::setenv("PIP_CONFIG_FILE", config.c_str(), 1);
    const Json run = ok("install_python_packages",
                        {{"request", {{"packages", {"varnoth-demo==1.0"}}, {"python_executable", venv_path + "/bin/python"}}}});
    ::unsetenv("PIP_CONFIG_FILE");
    ASSERT_TRUE(run["ok"].get<bool>()) << run;
    EXPECT_EQ(run["message"], "Packages installed successfully.");
    // Importing with the environment's own interpreter proves the install beyond pip's exit
    // status: 42 is the VALUE written into the wheel above.
    const ChildOutcome imported =
        run_child(venv_path + "/bin/python", {"-c", "import varnoth_demo; print(varnoth_demo.VALUE)"}, {}, ChildLimits{});
    EXPECT_EQ(imported.out, "42\n") << imported.err;
}

}  // namespace
}  // namespace varnoth::testing

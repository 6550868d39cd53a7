// Why the program under the dry run cannot reach a real port, whatever it
// does. Everything here is set up before the program's exec and enforced by
// the kernel; the tracer only emulates, and nothing here depends on it.
//
// 1. No port instruction reaches the hardware. The program runs in a user
//    namespace of its own and holds no capability in any set, with an empty
//    bounding set and no_new_privs, so no exec gives it one back. IN and OUT
//    need ioperm or iopl, and those need CAP_SYS_RAWIO in the first user
//    namespace: every one of them faults.
//
// 2. No device file reaches a driver, except the harmless ones. In a mount
//    namespace of its own every mount is nodev, except one-file bind mounts
//    of /dev/null, zero, full, random, urandom and tty, and a pseudo-terminal
//    file system of its own. The kernel checks this on the object at
//    every open, whatever name, path, symlink, racing thread, ABI or
//    interface led there: any other device node, anywhere, opens with EACCES.
//    /sys is read-only: binding the serial driver again would probe the UART.
//
// 3. Nothing undoes 1 or 2, or leads out. The filters below refuse, for the
//    x86-64 and the i386 entry alike (x32 and any other ABI answer ENOSYS),
//    every call that makes or changes mounts or namespaces, reaches another
//    process's memory or descriptors, opens by file handle, starts untraced,
//    submits through io_uring, loads kernel code, or types into a terminal's
//    input for a shell outside to run (TIOCSTI). In a pid namespace of its
//    own, with its own /proc, no process outside is visible, so no
//    /proc/PID/root or /proc/PID/fd leads out; its pid 1 is this code, which
//    keeps no capability and is not dumpable, so the program cannot take it
//    over.
//
// The program keeps its user's rights to files, to the network and to the
// rest of /proc: the dry run keeps ports away, it is no sandbox for hostile
// code in general.
#include "dryrun/sandbox.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/io.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

[[noreturn]] void Refuse(const char* what, int error)
{
    std::fprintf(stderr, "lcd-dryrun: cannot contain the program: %s: %s\n", what, std::strerror(error));
    _exit(SANDBOX_REFUSED);
}

void Check(bool done, const char* what)
{
    if (!done) {
        Refuse(what, errno);
    }
}

void WriteFile(const char* path, const std::string& text, mode_t mode = 0444)
{
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    Check(fd >= 0 && write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()), path);
    close(fd);
}

void EnterNamespaces()
{
    const std::string uid = std::to_string(geteuid());
    const std::string gid = std::to_string(getegid());
    Check(unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWPID) == 0, "user, mount and pid namespaces");
    WriteFile("/proc/self/setgroups", "deny");
    WriteFile("/proc/self/uid_map", uid + " " + uid + " 1\n");
    WriteFile("/proc/self/gid_map", gid + " " + gid + " 1\n");
}

struct Device {
    const char* path;
    unsigned major;
    unsigned minor;
};

constexpr Device HARMLESS_DEVICES[] = {
    {"/dev/null", 1, 3},    {"/dev/zero", 1, 5}, {"/dev/full", 1, 7}, {"/dev/random", 1, 8},
    {"/dev/urandom", 1, 9}, {"/dev/tty", 5, 0},
};

constexpr std::pair<const char*, const char*> LINKS[] = {
    {"/dev/ptmx", "pts/ptmx"},
    {"/dev/fd", "/proc/self/fd"},
    {"/dev/stdin", "/proc/self/fd/0"},
    {"/dev/stdout", "/proc/self/fd/1"},
    {"/dev/stderr", "/proc/self/fd/2"},
};

constexpr char CONSOLE_ON_TTYS0[] = "ttyS0                -W- (EC  p a)    4:64\n";

// A detached bind mount of exactly one node, checked to be the device named.
int CloneDevice(const Device& device)
{
    const int mount = open_tree(AT_FDCWD, device.path, OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC);
    struct stat node;
    Check(mount >= 0 && fstat(mount, &node) == 0, device.path);
    if (!S_ISCHR(node.st_mode) || major(node.st_rdev) != device.major || minor(node.st_rdev) != device.minor) {
        Refuse(device.path, ENODEV);
    }
    return mount;
}

void Attach(int mount, const char* path)
{
    Check(move_mount(mount, "", AT_FDCWD, path, MOVE_MOUNT_F_EMPTY_PATH) == 0, path);
    close(mount);
}

// A regular file, with the directories it needs below /dev: never a device.
void MakeStandIn(const std::string& path)
{
    for (std::size_t slash = path.find('/', 5); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        Check(mkdir(path.substr(0, slash).c_str(), 0755) == 0 || errno == EEXIST, path.c_str());
    }
    WriteFile(path.c_str(), "", 0666);
}

void MakeFileSystemView(const SandboxOptions& options)
{
    Check(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0, "private mounts");
    // Taken before every mount becomes nodev, and attached after.
    int devices[std::size(HARMLESS_DEVICES)];
    for (std::size_t i = 0; i < std::size(HARMLESS_DEVICES); ++i) {
        devices[i] = CloneDevice(HARMLESS_DEVICES[i]);
    }

    mount_attr nodev = {};
    nodev.attr_set = MOUNT_ATTR_NODEV;
    Check(mount_setattr(AT_FDCWD, "/", AT_RECURSIVE, &nodev, sizeof nodev) == 0, "nodev on every mount");
    mount_attr rdonly = {};
    rdonly.attr_set = MOUNT_ATTR_RDONLY;
    Check(mount_setattr(AT_FDCWD, "/sys", AT_RECURSIVE, &rdonly, sizeof rdonly) == 0, "a read-only /sys");

    Check(mount("tmpfs", "/dev", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=0755,size=1m") == 0,
          "a /dev of its own");
    for (std::size_t i = 0; i < std::size(HARMLESS_DEVICES); ++i) {
        WriteFile(HARMLESS_DEVICES[i].path, "");
        Attach(devices[i], HARMLESS_DEVICES[i].path);
    }
    // Pseudo-terminals of its own: none of those outside shows in it.
    Check(mkdir("/dev/pts", 0755) == 0 &&
              mount("devpts", "/dev/pts", "devpts", MS_NOSUID | MS_NOEXEC, "newinstance,ptmxmode=0666,mode=0620") == 0,
          "/dev/pts");
    Check(mkdir("/dev/shm", 01777) == 0 &&
              mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=1777") == 0,
          "/dev/shm");
    for (const auto& [link, target] : LINKS) {
        Check(symlink(target, link) == 0, link);
    }
    for (const std::string& path : options.serial_files) {
        MakeStandIn(path);
    }

    Check(mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) == 0, "a /proc of its own");
    // The first serial port is free, or with --console the system console.
    WriteFile("/dev/consoles", options.console ? CONSOLE_ON_TTYS0 : "");
    Check(mount("/dev/consoles", "/proc/consoles", nullptr, MS_BIND, nullptr) == 0 &&
              mount(nullptr, "/proc/consoles", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC,
                    nullptr) == 0,
          "/proc/consoles");
    Check(unlink("/dev/consoles") == 0, "/dev/consoles");
}

void DropEveryCapability()
{
    for (int capability = 0; prctl(PR_CAPBSET_READ, capability, 0, 0, 0) >= 0; ++capability) {
        Check(prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) == 0, "the bounding set");
    }
    Check(prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) == 0, "the ambient set");
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
    Check(syscall(SYS_capset, &header, none) == 0, "the capability sets");
    Check(prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0, "no_new_privs");
}

// Refused with EPERM unless named otherwise.
constexpr const char* REFUSED_CALLS[] = {
    "mount", "umount", "umount2", "pivot_root", "move_mount", "open_tree", "fsopen", "fsconfig", "fsmount", "fspick",
    "mount_setattr", "unshare", "setns", "ptrace", "process_vm_readv", "process_vm_writev", "pidfd_getfd",
    "open_by_handle_at", "io_uring_setup", "io_uring_enter", "io_uring_register", "init_module", "finit_module",
    "delete_module", "kexec_load", "kexec_file_load",
};

// CLONE_UNTRACED would start a thread or child that the tracer never sees;
// the others would give it a namespace to undo this one in.
constexpr unsigned long long REFUSED_CLONE_FLAGS[] = {
    CLONE_UNTRACED, CLONE_NEWNS,  CLONE_NEWUSER, CLONE_NEWPID,  CLONE_NEWNET,
    CLONE_NEWUTS,   CLONE_NEWIPC, CLONE_NEWCGROUP, CLONE_NEWTIME,
};

void Rule(scmp_filter_ctx filter, std::uint32_t action, const char* call, unsigned count = 0,
          scmp_arg_cmp argument = {})
{
    const int number = seccomp_syscall_resolve_name(call);
    const int result = count == 0 ? seccomp_rule_add(filter, action, number, 0)
                                  : seccomp_rule_add(filter, action, number, count, argument);
    if (number == __NR_SCMP_ERROR || result != 0) {
        Refuse(call, result != 0 ? -result : EINVAL);
    }
}

// A filter for the x86-64 and the i386 entry, where every other ABI answers
// ENOSYS.
scmp_filter_ctx NewFilter()
{
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    Check(filter != nullptr, "seccomp");
    int result = seccomp_arch_add(filter, SCMP_ARCH_X86);
    if (result == 0) {
        result = seccomp_attr_set(filter, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_ERRNO(ENOSYS));
    }
    if (result != 0) {
        Refuse("seccomp architectures", -result);
    }
    return filter;
}

void Load(scmp_filter_ctx filter)
{
    const int result = seccomp_load(filter);
    if (result != 0) {
        Refuse("loading the seccomp filter", -result);
    }
    seccomp_release(filter);
}

void LoadFilters(bool deny_ports)
{
    scmp_filter_ctx filter = NewFilter();
    for (const char* call : REFUSED_CALLS) {
        Rule(filter, SCMP_ACT_ERRNO(EPERM), call);
    }
    // ENOSYS, not EPERM: the C library then falls back to clone, checked here.
    Rule(filter, SCMP_ACT_ERRNO(ENOSYS), "clone3");
    for (const unsigned long long flag : REFUSED_CLONE_FLAGS) {
        Rule(filter, SCMP_ACT_ERRNO(EPERM), "clone", 1, SCMP_A0(SCMP_CMP_MASKED_EQ, flag, flag));
    }
    // Answered here: the program goes on to IN and OUT, which fault.
    for (const char* call : {"ioperm", "iopl"}) {
        Rule(filter, SCMP_ACT_ERRNO(deny_ports ? EPERM : 0), call);
    }
    // Stopped for the tracer, which emulates serial devices. Without a
    // tracer they fail with ENOSYS.
    Rule(filter, SCMP_ACT_TRACE(TRACED_IOCTL), "ioctl");
    for (const char* call : {"stat", "lstat", "fstat", "newfstatat", "statx"}) {
        Rule(filter, SCMP_ACT_TRACE(TRACED_STAT), call);
    }
    Load(filter);

    // TIOCSTI types into the input of the terminal the program came with, for
    // a shell outside to run. A filter of its own: the kernel gives the
    // strictest answer of all filters, while libseccomp lets the ioctl stop
    // above win over any rule on the same call. The kernel reads the request
    // as 32 bits.
    scmp_filter_ctx terminal = NewFilter();
    Rule(terminal, SCMP_ACT_ERRNO(EPERM), "ioctl", 1, SCMP_A1(SCMP_CMP_MASKED_EQ, 0xFFFFFFFFu, TIOCSTI));
    Load(terminal);
}

[[noreturn]] void StartProgram(const SandboxOptions& options, char* const program[], int exec_error)
{
    // Nothing should be left to allow it; if it is, the program does not run.
    if (ioperm(0x3FB, 1, 1) == 0 || iopl(3) == 0) {
        Refuse("I/O port access is still possible", EPERM);
    }
    LoadFilters(options.deny_ports);
    execvp(program[0], program);
    const int error = errno;
    [[maybe_unused]] const ssize_t sent = write(exec_error, &error, sizeof error);
    _exit(127);
}

// Waits for child, reaping whatever else ends meanwhile, and passes on how
// it ended.
[[noreturn]] void ExitWith(pid_t child)
{
    int status = 0;
    pid_t ended;
    while ((ended = waitpid(-1, &status, 0)) != child) {
        if (ended < 0 && errno != EINTR) {
            _exit(SANDBOX_REFUSED);
        }
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

}  // namespace

void RunInSandbox(const SandboxOptions& options, char* const program[], int exec_error)
{
    EnterNamespaces();
    const pid_t init = fork();
    Check(init >= 0, "fork");
    if (init > 0) {
        ExitWith(init);
    }
    // pid 1 of the new namespace: when it ends, the kernel ends every
    // process left in it.
    MakeFileSystemView(options);
    DropEveryCapability();
    Check(prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0, "a pid 1 that cannot be traced");
    const pid_t child = fork();
    Check(child >= 0, "fork");
    if (child == 0) {
        StartProgram(options, program, exec_error);
    }
    ExitWith(child);
}

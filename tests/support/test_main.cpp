#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

// The runs under test clear the screen through /dev/tty. In a session of its
// own the test has no controlling terminal, so the developer's screen is left
// alone.
int main(int argc, char** argv)
{
    if (setsid() < 0) {
        const pid_t child = fork();
        if (child > 0) {
            int status = 0;
            waitpid(child, &status, 0);
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        setsid();
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

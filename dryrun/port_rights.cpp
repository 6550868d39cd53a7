#include "dryrun/port_rights.h"

#include <linux/capability.h>
#include <sys/io.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

constexpr unsigned RAWIO_BIT = 1u << CAP_SYS_RAWIO;  // in the first word of the sets

}  // namespace

void GiveUpPortRights()
{
    // Dropping from the bounding set needs CAP_SETPCAP; an ordinary user
    // lacks it, and no_new_privs then keeps file capabilities (setcap on
    // lcd-demo) from granting the right on exec.
    prctl(PR_CAPBSET_DROP, CAP_SYS_RAWIO, 0, 0, 0);
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_LOWER, CAP_SYS_RAWIO, 0, 0);

    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, sets) == 0) {
        sets[0].effective &= ~RAWIO_BIT;
        sets[0].permitted &= ~RAWIO_BIT;
        sets[0].inheritable &= ~RAWIO_BIT;
        syscall(SYS_capset, &header, sets);
    }
    prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
}

bool PortAccessStillPossible()
{
    if (ioperm(0x3FB, 1, 1) == 0) {
        ioperm(0x3FB, 1, 0);
        return true;
    }
    if (iopl(3) == 0) {
        iopl(0);
        return true;
    }
    return false;
}

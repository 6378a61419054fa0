// In the guest: mounts the disk the host gave it, runs the tool's run over one folder there and
// says on the console when the run starts and when it has ended, so that the host can cut the
// power in between.
// Usage: power_cut_guest DEVICE TYPE OPTIONS FOLDER

#include <sys/mount.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "fault_support.h"

int main(int argc, char** argv) {
    using namespace pelloran::testing;
    if (argc != 5) {
        std::fprintf(stderr, "usage: power_cut_guest DEVICE TYPE OPTIONS FOLDER\n");
        return 2;
    }
    const std::string mountPoint = "/tmp/disk";
    ::mkdir(mountPoint.c_str(), 0755);
    if (::mount(argv[1], mountPoint.c_str(), argv[2], 0, argv[3][0] ? argv[3] : nullptr) != 0) {
        std::perror("mount");
        return 1;
    }
    Listed listed = listFolder(mountPoint + "/" + argv[4]);
    std::printf("\nPELLORAN-STEP-START %d\n", listed.window.itemCount());
    std::fflush(stdout);
    const std::vector<pelloran::Text> messages = runHere(listed);
    std::printf("\nPELLORAN-STEP-END %zu messages\n", messages.size());
    std::fflush(stdout);
    return ::umount(mountPoint.c_str()) == 0 ? 0 : 1;
}

// padlark-hasher: computes and checks password hashes for padlark-server in a
// process of its own (see password_hasher.h). Speaks only on stdin/stdout.
#include "server/backend/password_hasher.h"

#include <cstring>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2 || std::strcmp(argv[1], "--serve") != 0) {
        std::fprintf(stderr, "padlark-hasher is started by padlark-server, not by hand\n");
        return 2;
    }
    return backend::run_password_hasher_helper();
}

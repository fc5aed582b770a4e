#include "QRVNLiveModel/Package/DigestLibrary.hpp"

#include <openssl/crypto.h>

namespace QRVNLiveModel {

void startDigestLibrary() {
    // Without its exit handler: the process's end frees what it holds.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

} // namespace QRVNLiveModel

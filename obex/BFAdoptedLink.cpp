// A link a subclass made itself and handed over (AdoptSocket,
// AdoptSerialDevice): nothing to release but its descriptor.
#include "obex/BFLink.h"

namespace tavrin::obex {

namespace {

class TBFAdoptedLink final : public TBFLink {
public:
    TBFAdoptedLink(std::unique_ptr<TBFLinkStream> stream, std::int32_t handle)
        : stream_(std::move(stream)), handle_(handle) {}

    TBFLinkStream& Stream() override { return *stream_; }
    std::int32_t Handle() const override { return handle_; }

private:
    std::unique_ptr<TBFLinkStream> stream_;
    std::int32_t handle_;
};

}  // namespace

std::unique_ptr<TBFLink> AdoptLink(std::unique_ptr<TBFLinkStream> stream, std::int32_t handle) {
    return std::make_unique<TBFAdoptedLink>(std::move(stream), handle);
}

}  // namespace tavrin::obex

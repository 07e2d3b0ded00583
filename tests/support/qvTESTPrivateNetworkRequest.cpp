// Linked into the test programs declared PRIVATE_NETWORK: asks the test main for a network
// namespace of their own.
extern "C" {
bool qvTESTWantsPrivateNetwork = true;
}

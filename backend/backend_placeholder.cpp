// Routes are added to the backend library as the client grows.
namespace kivo_backend {
int placeholder() { return 0; }
}

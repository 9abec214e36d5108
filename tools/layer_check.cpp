// Linked with every object of one layer's library and nothing but the layers
// it declares to use: an undefined reference here is a call into a later layer.
int main() { return 0; }

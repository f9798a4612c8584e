// Compiled (syntax only) with the include path of a stand-in stack library:
// a stand-in is a leaf that sees the stack interface and its own folder and
// nothing of the program. Compiling is the test; there is nothing to run.
#if !__has_include("stackabi/BFStackRecords.h") || !__has_include("stackabi/tavrin_msg.h")
#error a stand-in must see stackabi/
#endif
#if !__has_include("standins/World.h")
#error a stand-in must see its own folder
#endif
#if __has_include("bluetooth/BFAPITables.h") || __has_include("platform/Library.h") || \
    __has_include("obex/OBEXPacket.h") || __has_include("app/model/Settings.h")
#error a stand-in must not see the folders of the program
#endif

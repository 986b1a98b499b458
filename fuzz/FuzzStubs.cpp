// The counting rule lives beside the editor base, which names two globals of the program;
// the fuzz targets never reach the code that uses them.
class TynxInterActive;
class TynxEditorEvent;
TynxInterActive *GInterActive = nullptr;
TynxEditorEvent *GEditorEvent = nullptr;

#pragma once
#include "CodePage.h"

// The executable's directory, ending with '/'; worked out once.
AnsiString GetAppPath();

#pragma once
#include "CodePage.h"

// The executable's directory, ending with '/', as file name bytes; worked out once.
AnsiString GetAppPath();

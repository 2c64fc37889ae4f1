#include "common/file_names.h"

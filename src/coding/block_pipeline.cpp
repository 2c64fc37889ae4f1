#include "coding/block_pipeline.h"

#pragma once
// How many fonts were registered since the start: a text measured before the
// count moved may measure differently now. Main thread.

unsigned zglFontLoadCount();

# report: text laid out with formatted output: pages of 40 table rows, each
# row a formatted line (names padded left and right, numbers in fields of
# fixed width, in hexadecimal and with leading zeros) with a bar of stars
# repeated to the row's quantity, between rules and page footers of
# repeated characters; each page is one string built line by line (append).
set NAMES {bolt nut washer screw rivet pin hinge spring clamp bracket gear shaft bearing valve gasket seal}

set HEADER [format "%-10s|%8s|%6s|%7s| %s" item code qty cents stock]
set RULE [string repeat "=" [string length $HEADER]]

# the rows come from a generator, x = x * 171 mod 30269 (products below
# 2^24); returns the page and the generator's state
proc page {number x} {
    global NAMES HEADER RULE
    set text "$HEADER\n$RULE\n"
    set row 0
    while {$row < 40} {
        set x [expr {($x * 171) % 30269}]
        set qty [expr {$x % 37}]
        set line [format "%-10s|%08x|%6d|%7d| %s" [lindex $NAMES [expr {$x % 16}]] \
                      [expr {$x * 97 + $row}] $qty [expr {($x * 7) % 99991}] [string repeat "*" $qty]]
        append text $line "\n"
        incr row
    }
    set footer [format "%s page %4d %s" [string repeat "-" 12] $number [string repeat "-" 12]]
    append text $RULE "\n" [format "%41s" $footer] "\n"
    return [list $text $x]
}

proc main {pages} {
    set x 1
    set total 0
    set first ""
    set last ""
    set p 1
    while {$p <= $pages} {
        lassign [page $p $x] text x
        incr total [string length $text]
        if {$total >= 1000000} { incr total -1000000 }
        if {$p == 1} { set first $text }
        set last $text
        incr p
    }
    puts "pages = $pages"
    puts "characters, modulo a million = $total"
    puts [string range $first 0 end-1]
    set n [string length $last]
    puts [string range $last [expr {$n - 200}] [expr {$n - 2}]]
}

main 36000

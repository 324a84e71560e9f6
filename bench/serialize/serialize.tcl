# serialize: a tree of records written out as text and read back by a
# general reader, which checks the round trip. A record is
# {id=N,name="S",tags={"S",...},kids={RECORD,...}}; the writer knows that
# shape, the reader only the syntax: "{" items "}", where an item is a field
# name=value or a list element, and a value a table, a string or a number.
# A table read with fields becomes a dict, any other a list.
set SYLLABLES {ka lo mi nu pe ra si to ve xa yo zu be do fi gu}
set TAGS {red green blue old new big small odd}

# x = x * 171 mod 30269
set seed 1

proc draw {n} {
    global seed
    set seed [expr {($seed * 171) % 30269}]
    return [expr {$seed % $n}]
}

set last_id 1

proc make {depth} {
    global SYLLABLES TAGS last_id
    set name "[lindex $SYLLABLES [draw 16]][lindex $SYLLABLES [draw 16]]"
    set node [dict create id $last_id name $name]
    incr last_id
    set tags {}
    set n [draw 4]
    set i 1
    while {$i <= $n} {
        lappend tags [lindex $TAGS [draw 8]]
        incr i
    }
    dict set node tags $tags
    set kids {}
    if {$depth > 0} {
        set n [expr {[draw 3] + 1}]
        set i 1
        while {$i <= $n} {
            lappend kids [make [expr {$depth - 1}]]
            incr i
        }
    }
    dict set node kids $kids
    return $node
}

# the writer: the text of one record
proc serialize {node} {
    set s "\{id=[dict get $node id],name=\"[dict get $node name]\",tags=\{"
    set tags [dict get $node tags]
    set i 0
    while {$i < [llength $tags]} {
        if {$i > 0} { set s "$s," }
        set s "$s\"[lindex $tags $i]\""
        incr i
    }
    set s "$s\},kids=\{"
    set kids [dict get $node kids]
    set i 0
    while {$i < [llength $kids]} {
        if {$i > 0} { set s "$s," }
        set s "$s[serialize [lindex $kids $i]]"
        incr i
    }
    return "$s\}\}"
}

# the reader: text and pos are globals; pos is the next character to read
set text ""
set pos 0

proc read_value {} {
    global text pos
    set c [string index $text $pos]
    if {$c eq "\{"} { return [read_table] }
    if {$c eq "\""} {
        set e [string first "\"" $text [expr {$pos + 1}]]
        set s [string range $text [expr {$pos + 1}] [expr {$e - 1}]]
        set pos [expr {$e + 1}]
        return $s
    }
    set v 0
    while {$c >= "0" && $c <= "9"} {
        set v [expr {$v * 10 + $c}]
        incr pos
        set c [string index $text $pos]
    }
    return $v
}

# at "{": the name=value items are fields, the others list elements
proc read_table {} {
    global text pos
    incr pos
    set c [string index $text $pos]
    set t {}
    if {$c >= "a" && $c <= "z"} { set t [dict create] }
    while {$c ne "\}"} {
        if {$c >= "a" && $c <= "z"} {
            set e [string first "=" $text $pos]
            set key [string range $text $pos [expr {$e - 1}]]
            set pos [expr {$e + 1}]
            dict set t $key [read_value]
        } else {
            lappend t [read_value]
        }
        set c [string index $text $pos]
        if {$c eq ","} {
            incr pos
            set c [string index $text $pos]
        }
    }
    incr pos
    return $t
}

proc parse {s} {
    global text pos
    set text $s
    set pos 0
    return [read_table]
}

set nodes 0
set ids 0
set letters 0

# a walk of what was read: records, the sum of their ids, and the letters of
# their names and tags
proc walk {node} {
    global nodes ids letters
    incr nodes
    set ids [expr {$ids + [dict get $node id]}]
    if {$ids >= 1000000} { set ids [expr {$ids - 1000000}] }
    set letters [expr {$letters + [string length [dict get $node name]]}]
    set tags [dict get $node tags]
    set i 0
    while {$i < [llength $tags]} {
        set letters [expr {$letters + [string length [lindex $tags $i]]}]
        incr i
    }
    set kids [dict get $node kids]
    set i 0
    while {$i < [llength $kids]} {
        walk [lindex $kids $i]
        incr i
    }
}

proc main {depth rounds} {
    global nodes ids letters
    set tree [make $depth]
    set same 0
    set k 0
    while {$k < $rounds} {
        set s [serialize $tree]
        set copy [parse $s]
        if {[serialize $copy] eq $s} { incr same }
        walk $copy
        set tree $copy
        incr k
    }
    puts "length = [string length [serialize $tree]]"
    puts "round trips = $same"
    puts "nodes = $nodes"
    puts "ids = $ids"
    puts "letters = $letters"
}

main 10 80

# inherit: method calls on short-lived objects of a class hierarchy four
# levels deep (Part, Box, Crate, Pallet, and Bag beside Crate under Box): a
# call resolves one to four levels up, and the class default that the object
# lacks (bonus) is a method of its class.
oo::class create Part {
    variable size qty
    constructor {s q} {
        set size $s
        set qty $q
    }
    method bonus {} {
        return 0
    }
    method price {} {
        return [expr {[my base] * $qty + [my extra]}]
    }
    method base {} {
        return [expr {$size + [my bonus]}]
    }
    method extra {} {
        return 0
    }
    method grow {} {
        incr qty
        if {$qty > 9} { set qty 1 }
    }
}

oo::class create Box {
    superclass Part
    variable qty
    method extra {} {
        return $qty
    }
}

oo::class create Crate {
    superclass Box
    method bonus {} {
        return 2
    }
}

oo::class create Pallet {
    superclass Crate
    variable qty
    method extra {} {
        return [expr {$qty + $qty}]
    }
}

oo::class create Bag {
    superclass Box
    variable size
    method base {} {
        return [expr {$size + $size}]
    }
}

set CLASSES {Part Box Crate Pallet Bag}

proc run {rounds count steps} {
    global CLASSES
    set total 0
    set c 0
    set q 1
    set r 0
    while {$r < $rounds} {
        set objects {}
        set i 0
        while {$i < $count} {
            lappend objects [[lindex $CLASSES $c] new [expr {$i + 1 + $r}] $q]
            incr c
            if {$c > 4} { set c 0 }
            incr q
            if {$q > 7} { set q 1 }
            incr i
        }
        set s 0
        while {$s < $steps} {
            set i 0
            while {$i < $count} {
                set o [lindex $objects $i]
                $o grow
                set total [expr {$total + [$o price]}]
                if {$total >= 1000000} { set total [expr {$total - 1000000}] }
                incr i
            }
            incr s
        }
        # objects are commands here, so dropping them is explicit
        foreach o $objects { $o destroy }
        incr r
    }
    return $total
}

puts "total = [run 4000 40 10]"
